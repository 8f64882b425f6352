// The attach loop and its packet handler.
#include "monitor/AttachSession.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "console/ColourScheme.h"
#include "console/Dialogs.h"
#include "console/Keys.h"
#include "console/Screen.h"

namespace {

// Runs one attached session from the connect to the closing notice. On each pass Attach sends
// waiting keys and calls Client.Poll, which passes screen packets to HandleNodePacket; that reads
// the block behind the packet and changes the screen cells or the AttachView. The view is local to
// Attach and the handler refers to it, so the handler is taken away before Attach returns.
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

// Row counts from 1 and a cell takes two bytes, so an odd last byte is ignored; the second test
// stops at the end of the screen.
void WriteCells(int Row, const std::string& Bytes) {
  ScreenCells& cells = Screen();
  const size_t first = size_t(Row - 1) * kScreenColumns;
  for (size_t i = 0; i + 1 < Bytes.size() && first + i / 2 < cells.size(); i += 2)
    cells[first + i / 2] = Cell{uint8_t(Bytes[i]), uint8_t(Bytes[i + 1])};
}

void DrawStatus(const AttachView& View) {
  WriteAt(1, kScreenRows - 1, kStatusAttr, View.Status[0]);
  WriteAt(1, kScreenRows, kStatusAttr, View.Status[1]);
}

void DrawStatistics(const MonitorClient& Client) {
  const ColourScheme& s = Scheme();
  AutoShowOff off;
  DrawBox(58, 3, 78, 6, s.FrameAttr, s.BoxStyle, FrameFill::Clear, " Statistics ");
  WriteAt(60, 4, s.NormalAttr, "TxBytes: " + std::to_string(Client.TxBytes));
  WriteAt(60, 5, s.NormalAttr, "RxBytes: " + std::to_string(Client.RxBytes));
}

// Runs inside Client.Poll, so no packet is read while the box is open; the node's answer reaches a
// later Poll.
void AskPassword(MonitorClient& Client) {
  std::string password;
  // Escape sends what was typed all the same: the node decides.
  InputBox(password, "Password: ", 12, 0, 12, InputKind::AnyText, InputEcho::Masked);
  Client.SendPassword(password);
  Client.SendStart();
}

}  // namespace

void HandleNodePacket(MonitorClient& Client, const MonitorPacket& P, AttachView& View) {
  std::string block;
  switch (P.Type) {
    case PacketType::ScreenImage:
      if (!Client.ReceiveBlock(BlockLength(P), kScreenBytes, block)) return;
      // The start is held to the block's size because substr throws beyond it: of a 400-byte
      // image, row 3 gets bytes 320 to 399 and row 4 an empty string.
      for (int row = 1; row <= kScreenRows; ++row)
        WriteCells(row, block.substr(std::min(block.size(), size_t(row - 1) * kRowBytes), kRowBytes));
      ShowScreen();
      break;
    case PacketType::Row:
      if (!Client.ReceiveBlock(BlockLength(P), kRowBytes, block)) return;
      // The block is already read here, so a row number off the screen costs this update but not
      // the place in the stream.
      if (P.A3 >= 1 && P.A3 <= kScreenRows) WriteCells(P.A3, block);
      break;
    case PacketType::Status: {
      std::string second;
      if (!Client.ReceiveBlock(P.A2, kStatusTextLimit, block)) return;
      if (!Client.ReceiveBlock(P.A3, kStatusTextLimit, second)) return;
      // Stored once both texts are in, so a broken read leaves the old pair.
      View.Status[0] = block;
      View.Status[1] = second;
      DrawStatus(View);
      break;
    }
    case PacketType::Cursor:
      GotoXY(std::clamp<int>(P.A1, 1, kScreenColumns), std::clamp<int>(P.A2, 1, kScreenRows));
      View.TextAttr = P.A3;
      break;
    case PacketType::ShowAgain:
      ShowScreen();
      break;
    case PacketType::AskPassword:
      AskPassword(Client);
      break;
    case PacketType::Bell: {
      const char bell = 7;
      if (::write(STDOUT_FILENO, &bell, 1) < 0) {
        // a bell that cannot sound is no error
      }
      break;
    }
    default:
      break;
  }
}

bool Attach(MonitorClient& Client, int Node, const std::string& Server, bool& ListMode) {
  ListMode = false;
  if (!Client.Connect(Node, Server)) {
    ListMode = true;
    return false;
  }
  AttachView view;
  Client.PacketHandler = [&view](MonitorClient& c, const MonitorPacket& p) { HandleNodePacket(c, p, view); };
  Client.SendStart();
  Client.SendFunctionKey(1);
  NormalCursor();
  int lastKey = kKeyEnter;
  for (;;) {
    if (KeyPressed()) {
      lastKey = ReadKey();
      bool extended = lastKey == 0;
      const int code = extended ? ReadKey() : lastKey;
      AttachKey k = TranslateAttachKey(extended, code);
      for (const MonitorPacket& p : k.Packets) {
        if (p.Type == PacketType::Key) Client.SendKey(p.A1);
        else if (p.Type == PacketType::FunctionKey) Client.SendFunctionKey(p.A1);
        else Client.SendExtendedKey(p.A1);
      }
      if (k.ToggleStatistics) view.StatisticsShown = !view.StatisticsShown;
    }
    if (view.StatisticsShown) DrawStatistics(Client);
    if (lastKey == kKeyEsc) {
      if (YesNo("Terminate session? (Y/n)? " + std::string(1, char(176)), DefaultAnswer::Yes)) break;
      // lastKey outlives the key press; left at Escape, it would bring the question back on the
      // next pass.
      lastKey = 0;
      NormalCursor();
    }
    Client.Poll();
    if (!Client.Connected) break;
    ShowScreen();
    Client.Connection->WaitForData(1);
  }
  Client.PacketHandler = nullptr;
  ListMode = true;
  const bool refused = !Client.Answer.empty();
  Client.Disconnect();
  HideCursor();
  // A reason from this side goes before the node's answer; with neither, no notice is shown.
  if (!Client.DetachReason.empty())
    ShowNotice(" ERROR ", Client.DetachReason, 0, KeepScreen::Yes);
  else if (refused)
    ShowNotice(" ERROR ", Client.Answer, 0, KeepScreen::Yes);
  return true;
}
