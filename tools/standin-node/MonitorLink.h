// The node's end of the monitor connection: the screen the node keeps of
// what it sent its caller, the packets it sends the monitor, and the reader
// of the packets the monitor sends.
//
// Every packet is 4 bytes (type, A1, A2, A3), some followed by a block whose
// length the packet gives; two-byte lengths go high byte first. The node
// sends: 1 whole screen image (A1 A2 = length, 4000 bytes), 3 cursor (A1
// column, A2 row, A3 attribute, 1-based), 6 status lines (A2, A3 = their
// lengths), 8 one row (A1 A2 = 160, A3 = row), 10 password request, 11
// password answer (A1 = length of the refusal text; 0 accepts). The monitor
// sends: 2 key (A1), 5 function key (A1 = n), 7 extended key (A1 = scan
// code), 11 password (A1 = length, then the bytes), 12 start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace monitor_packet {
constexpr uint8_t kScreenImage = 1, kKey = 2, kCursor = 3, kFunctionKey = 5, kStatus = 6, kExtendedKey = 7,
                  kRow = 8, kAskPassword = 10, kPassword = 11, kStart = 12;
}

// 80 x 25 cells of character and attribute. Text scrolls within the first
// 23 rows; the last two rows hold the status lines.
class NodeScreen {
 public:
  static constexpr int kColumns = 80, kRows = 25, kTextRows = 23;
  static constexpr uint8_t kTextAttr = 7, kStatusAttr = 112;

  NodeScreen();
  // Text as the caller was sent it: printable bytes, CR, LF, Backspace, Tab.
  void Write(const std::string& text);
  void SetStatus(const std::string& first, const std::string& second);

  std::string Image() const;     // all rows, 4000 bytes
  std::string Row(int row) const;  // one row (1-based), 160 bytes
  int CursorColumn() const { return Column + 1; }
  int CursorRow() const { return Line + 1; }
  const std::string& FirstStatus() const { return Status[0]; }
  const std::string& SecondStatus() const { return Status[1]; }

  // The rows written since the last call (1-based); Scrolled says the whole
  // text moved, so the monitor wants the whole image instead.
  std::vector<int> TakeChangedRows(bool& Scrolled);

 private:
  void Put(int row, int column, char c, uint8_t attr);
  void NewLine();
  std::string Cells;  // kRows * kColumns * 2
  std::string Status[2];
  int Column = 0, Line = 0;
  std::vector<bool> Changed;
  bool ScrolledSince = false;
};

// The packets the node sends.
std::string ScreenImagePacket(const NodeScreen& screen);
std::string RowPacket(const NodeScreen& screen, int row);
std::string CursorPacket(const NodeScreen& screen);
std::string StatusPacket(const NodeScreen& screen);
std::string AskPasswordPacket();
std::string PasswordAnswerPacket(const std::string& refusal);  // empty: accepted

// Cuts the monitor's byte stream into packets; a packet whose block has not
// fully arrived waits for the next Feed.
class MonitorPacketReader {
 public:
  struct Packet {
    uint8_t Type = 0, A1 = 0, A2 = 0, A3 = 0;
    std::string Block;  // the password of a type-11 packet
  };
  void Feed(const std::string& bytes, std::vector<Packet>& Packets);

 private:
  std::string Pending;
};
