// The node's end of the monitor connection.
#include "tools/standin-node/MonitorLink.h"

using namespace monitor_packet;

// Keeps the node's copy of the caller's screen and turns it into packets, and cuts the monitor's
// bytes into packets the other way. Write and SetStatus change cells through Put, which marks the
// row; TakeChangedRows hands the marks over and clears them. The caller can then send single rows
// or, after a scroll, the whole image. Filling the new screen marks every row, so the first
// TakeChangedRows reports all 25.
NodeScreen::NodeScreen() : Cells(size_t(kRows * kColumns * 2), '\0'), Changed(kRows, false) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) Put(r, c, ' ', r < kTextRows ? kTextAttr : kStatusAttr);
}

// Row and column count from 0 here and are not checked. Row 1, column 2 is cell 82, at byte 164.
void NodeScreen::Put(int row, int column, char c, uint8_t attr) {
  size_t at = size_t((row * kColumns + column) * 2);
  Cells[at] = c;
  Cells[at + 1] = char(attr);
  Changed[size_t(row)] = true;
}

void NodeScreen::NewLine() {
  Column = 0;
  if (Line + 1 < kTextRows) {
    ++Line;
    return;
  }
  const size_t rowBytes = kColumns * 2;
  // Moves 22 rows up by 160 bytes within the same string. This bypasses Put and marks no row,
  // which is why ScrolledSince is set below.
  Cells.replace(0, rowBytes * (kTextRows - 1), Cells, rowBytes, rowBytes * (kTextRows - 1));
  for (int c = 0; c < kColumns; ++c) Put(kTextRows - 1, c, ' ', kTextAttr);
  ScrolledSince = true;
}

void NodeScreen::Write(const std::string& text) {
  for (unsigned char c : text) {
    if (c == '\r') {
      Column = 0;
    } else if (c == '\n') {
      NewLine();
    } else if (c == 8) {
      // Backspace only moves the cursor; the character stays until something is written over it.
      if (Column > 0) --Column;
    } else if (c == '\t') {
      // Goes to the next multiple of 8, but not past the last column: 3 becomes 8, and 75 becomes
      // 79 instead of 80.
      Column = std::min(kColumns - 1, (Column / 8 + 1) * 8);
    } else if (c >= 32) {
      // The wrap waits for the next printable character, so a line of exactly 80 characters
      // followed by CR LF leaves no empty row.
      if (Column >= kColumns) NewLine();
      Put(Line, Column++, char(c), kTextAttr);
    }
  }
}

void NodeScreen::SetStatus(const std::string& first, const std::string& second) {
  // Cutting to 80 also keeps both lengths within the single bytes StatusPacket has for them.
  Status[0] = first.substr(0, kColumns);
  Status[1] = second.substr(0, kColumns);
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < kColumns; ++c)
      Put(kTextRows + i, c, c < int(Status[i].size()) ? Status[i][size_t(c)] : ' ', kStatusAttr);
}

std::string NodeScreen::Image() const { return Cells; }

std::string NodeScreen::Row(int row) const {
  return Cells.substr(size_t((row - 1) * kColumns * 2), size_t(kColumns * 2));
}

std::vector<int> NodeScreen::TakeChangedRows(bool& Scrolled) {
  std::vector<int> rows;
  for (int r = 0; r < kRows; ++r)
    if (Changed[size_t(r)]) rows.push_back(r + 1);
  Changed.assign(kRows, false);
  Scrolled = ScrolledSince;
  ScrolledSince = false;
  return rows;
}

namespace {
std::string Header(uint8_t type, uint8_t a1 = 0, uint8_t a2 = 0, uint8_t a3 = 0) {
  // The braces build the string from four single characters, so zero bytes are kept.
  return std::string{char(type), char(a1), char(a2), char(a3)};
}
}  // namespace

std::string ScreenImagePacket(const NodeScreen& screen) {
  std::string image = screen.Image();
  // 4000 is 0x0FA0: the shift gives 15 and the cast keeps the low byte, 160.
  return Header(kScreenImage, uint8_t(image.size() >> 8), uint8_t(image.size())) + image;
}

std::string RowPacket(const NodeScreen& screen, int row) {
  std::string cells = screen.Row(row);
  return Header(kRow, uint8_t(cells.size() >> 8), uint8_t(cells.size()), uint8_t(row)) + cells;
}

std::string CursorPacket(const NodeScreen& screen) {
  return Header(kCursor, uint8_t(screen.CursorColumn()), uint8_t(screen.CursorRow()), NodeScreen::kTextAttr);
}

std::string StatusPacket(const NodeScreen& screen) {
  const std::string& a = screen.FirstStatus();
  const std::string& b = screen.SecondStatus();
  return Header(kStatus, 0, uint8_t(a.size()), uint8_t(b.size())) + a + b;
}

std::string AskPasswordPacket() { return Header(kAskPassword); }

std::string PasswordAnswerPacket(const std::string& refusal) {
  // The length has one byte, so a longer text is cut to 255.
  std::string text = refusal.substr(0, 255);
  return Header(kPassword, uint8_t(text.size())) + text;
}

void MonitorPacketReader::Feed(const std::string& bytes, std::vector<Packet>& Packets) {
  Pending += bytes;
  size_t at = 0;
  while (Pending.size() - at >= 4) {
    Packet p;
    p.Type = uint8_t(Pending[at]);
    p.A1 = uint8_t(Pending[at + 1]);
    p.A2 = uint8_t(Pending[at + 2]);
    p.A3 = uint8_t(Pending[at + 3]);
    size_t block = p.Type == kPassword ? p.A1 : 0;
    // Leaves at on the packet's first byte, so the header is kept and read again once more bytes
    // are there.
    if (Pending.size() - at - 4 < block) break;
    p.Block = Pending.substr(at + 4, block);
    at += 4 + block;
    Packets.push_back(std::move(p));
  }
  Pending.erase(0, at);
}
