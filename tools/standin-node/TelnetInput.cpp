// Telnet input of the stand-in node.
#include "tools/standin-node/TelnetInput.h"

// Runs a state machine one byte at a time, so a command or line may be split between calls. Data
// bytes build up a line that a line end or the length limit hands out, while commands are
// swallowed or answered with a refusal. Typed characters join the same unfinished line but leave
// the telnet state alone.
void TelnetInput::Feed(const std::string& bytes, std::vector<std::string>& Lines, std::string& Replies) {
  for (unsigned char c : bytes) {
    switch (At) {
      case State::AfterCr:
        // The state is reset before DataByte runs, because a second CR sets AfterCr again.
        At = State::Data;
        if (c == 0 || c == '\n') break;
        [[fallthrough]];
      case State::Data:
        if (c == IAC)
          At = State::Command;
        else
          DataByte(c, Lines);
        break;
      case State::Command:
        if (c == DO || c == DONT || c == WILL || c == WONT) {
          Verb = c;
          At = State::Option;
        } else if (c == SB) {
          At = State::Sub;
        } else {
          At = State::Data;
          if (c == IAC) DataByte(c, Lines);  // IAC IAC is the data byte 255
        }
        break;
      case State::Option:
        if (Verb == DO) Replies += std::string{char(IAC), char(WONT), char(c)};
        if (Verb == WILL) Replies += std::string{char(IAC), char(DONT), char(c)};
        At = State::Data;
        break;
      case State::Sub:
        if (c == IAC) At = State::SubIac;
        break;
      case State::SubIac:
        // Only IAC SE ends the block; a doubled IAC inside it is skipped as content.
        At = c == SE ? State::Data : State::Sub;
        break;
    }
  }
}

bool TelnetInput::Type(unsigned char c, std::vector<std::string>& Lines) {
  size_t before = Lines.size();
  State keep = At;  // a typed CR must not swallow the caller's next byte
  DataByte(c, Lines);
  At = keep;
  return Lines.size() != before;
}

void TelnetInput::DataByte(unsigned char c, std::vector<std::string>& Lines) {
  if (c == '\r' || c == '\n') {
    Lines.push_back(std::move(Line));
    Line.clear();
    if (c == '\r') At = State::AfterCr;
    return;
  }
  if (c == 8 || c == 127) {
    if (!Line.empty()) Line.pop_back();
    return;
  }
  if (c < 32) return;
  Line += char(c);
  // The 255th character completes a line at once, so 1000 characters give three lines and leave
  // 235 waiting.
  if (Line.size() >= kMaxLine) {
    Lines.push_back(std::move(Line));
    Line.clear();
  }
}
