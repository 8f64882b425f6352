// Packet layout and the attach loop's key table.
#include "monitor/MonitorPacket.h"

#include "console/Keys.h"

std::array<uint8_t, kPacketSize> EncodePacket(const MonitorPacket& P) { return {P.Type, P.A1, P.A2, P.A3}; }

MonitorPacket DecodePacket(const uint8_t* Bytes) { return {Bytes[0], Bytes[1], Bytes[2], Bytes[3]}; }

namespace {

constexpr int kAltOne = 120;
constexpr int kAltJ = 36;

MonitorPacket Packet(uint8_t Type, int A1) { return {Type, uint8_t(A1), 0, 0}; }

// The cursor keys travel as the node's own keyboard gives them: 0, then the scan code.
bool IsCursorKey(int Scan) {
  switch (Scan) {
    case ScanCode::Home: case ScanCode::Up: case ScanCode::Left: case ScanCode::Right:
    case ScanCode::End: case ScanCode::Down: case ScanCode::Ins: case ScanCode::Del:
      return true;
    default:
      return false;
  }
}

}  // namespace

AttachKey TranslateAttachKey(bool Extended, int Code) {
  AttachKey k;
  if (!Extended) {
    k.Packets.push_back(Packet(PacketType::Key, Code));
  } else if (IsCursorKey(Code)) {
    k.Packets.push_back(Packet(PacketType::Key, 0));
    k.Packets.push_back(Packet(PacketType::Key, Code));
  } else if (Code == kAltOne) {
    k.ToggleStatistics = true;
  } else if (Code == kAltJ) {
    // the shell hook has opened the shell already
  } else if (Code >= ScanCode::F1 && Code <= ScanCode::F10) {
    k.Packets.push_back(Packet(PacketType::FunctionKey, Code - ScanCode::F1 + 1));
  } else {
    k.Packets.push_back(Packet(PacketType::ExtendedKey, Code));
  }
  return k;
}
