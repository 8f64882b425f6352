// Attach mode: the node's screen in the monitor's console, the operator's
// keys sent to the node, until a confirmed Escape or the end of the link.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/MonitorClient.h"
#include "monitor/MonitorPacket.h"

// What the node's packets have set besides the screen cells.
struct AttachView {
  uint8_t TextAttr = 7;           // the node's current text attribute (type 3)
  std::string Status[2];          // the two status lines (type 6)
  bool StatisticsShown = false;   // the Alt-1 box
};

inline constexpr int kStatusAttr = 112;
// Most bytes of a status text drawn: one screen row.
inline constexpr size_t kStatusTextLimit = 80;
// Bytes of one row update (type 8) kept: 80 cells.
inline constexpr size_t kRowBytes = 160;

// The attach loop's packet handler: draws what the node sends into the
// console screen, never outside it; the bytes beyond a limit are still read.
void HandleNodePacket(MonitorClient& Client, const MonitorPacket& P, AttachView& View);

// The attach loop. ListMode is cleared while it runs (the node list's timed
// refresh pauses). False when the node could not be reached.
bool Attach(MonitorClient& Client, int Node, const std::string& Server, bool& ListMode);
