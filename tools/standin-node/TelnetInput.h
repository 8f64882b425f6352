// The caller's side of the telnet connection, as the stand-in node reads
// it: bytes in, whole lines and option refusals out. The node takes on no
// telnet option at all, so every DO is answered WONT and every WILL DONT;
// DONT and WONT need no answer (the option is off already). A line ends at
// CR (followed by NUL or LF, which are dropped), or at a bare LF; Backspace
// and DEL take back a character; other control bytes are dropped. Lines are
// cut at kMaxLine characters, so an endless stream without line ends still
// comes out in pieces.
#pragma once

#include <string>
#include <vector>

class TelnetInput {
 public:
  static constexpr size_t kMaxLine = 255;
  static constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

  // Takes bytes from the caller; complete lines are appended to Lines and
  // the bytes to send back (refusals) to Replies.
  void Feed(const std::string& bytes, std::vector<std::string>& Lines, std::string& Replies);
  // Takes one typed character (not telnet-encoded, as the monitor sends
  // keys); true when it completed a line, which is appended to Lines.
  bool Type(unsigned char c, std::vector<std::string>& Lines);

 private:
  enum class State { Data, AfterCr, Command, Option, Sub, SubIac };
  void DataByte(unsigned char c, std::vector<std::string>& Lines);
  State At = State::Data;
  unsigned char Verb = 0;  // DO, DONT, WILL or WONT awaiting its option byte
  std::string Line;        // the line being typed
};
