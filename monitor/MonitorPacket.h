// The packets of the monitor connection. Every message in both directions
// starts with 4 bytes: the type and three arguments A1, A2, A3 (0 when a
// type does not use them); some are followed by a block of raw bytes whose
// length the packet gives, two-byte lengths high byte first (A1 * 256 + A2).
//
// Monitor to node: 2 key (A1), 5 function key (A1 = 1..10), 7 extended key
// (A1 = scan code), 11 password (A1 = length, then the bytes), 12 start.
// Node to monitor: 1 screen image (A1 A2 = length), 2 character (ignored),
// 3 cursor (A1 column, A2 row, A3 attribute), 4 bell, 6 status lines (A2,
// A3 = their lengths), 8 one row (A1 A2 = length, A3 = row), 9 show again,
// 10 password wanted, 11 password answer (A1 = length; empty = accepted).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PacketType {
inline constexpr uint8_t ScreenImage = 1, Key = 2, Cursor = 3, Bell = 4, FunctionKey = 5, Status = 6,
                         ExtendedKey = 7, Row = 8, ShowAgain = 9, AskPassword = 10, Password = 11,
                         Start = 12;
}  // namespace PacketType

inline constexpr int kPacketSize = 4;

struct MonitorPacket {
  uint8_t Type = 0, A1 = 0, A2 = 0, A3 = 0;
  bool operator==(const MonitorPacket&) const = default;
};

std::array<uint8_t, kPacketSize> EncodePacket(const MonitorPacket& P);
MonitorPacket DecodePacket(const uint8_t* Bytes);
// The two-byte block length of types 1 and 8.
inline int BlockLength(const MonitorPacket& P) { return P.A1 * 256 + P.A2; }

// What a key read in attach mode becomes.
struct AttachKey {
  std::vector<MonitorPacket> Packets;  // sent in this order
  bool ToggleStatistics = false;       // Alt-1: the statistics box on or off
};
// A key as ReadKey delivers it: an ordinary character, or (Extended) the
// scan code that followed the prefix 0.
AttachKey TranslateAttachKey(bool Extended, int Code);
