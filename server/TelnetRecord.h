// telnet.qor: the settings of the telnet gateway, one record of 608 bytes,
// little-endian and packed. The BBS's configuration program writes it; the
// server only reads it. The two gaps are carried unread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/LittleEndian.h"

struct TelnetRecord {
  sle32 MaxSessions;              // 0: most simultaneous telnet callers
  sle32 Port;                     // 4: TCP port of the telnet service
  sle32 StartNode;                // 8: node number of the first telnet caller
  uint8_t Gap12[4];               // 12: not read
  PString<255> BbsDirectory;      // 16: directory holding the node program
  PString<255> WorkDirTemplate;   // 272: node working directory; "*N" is the node number
  uint8_t Gap528[80];             // 528: not read
};
static_assert(sizeof(TelnetRecord) == 608);
static_assert(offsetof(TelnetRecord, MaxSessions) == 0);
static_assert(offsetof(TelnetRecord, Port) == 4);
static_assert(offsetof(TelnetRecord, StartNode) == 8);
static_assert(offsetof(TelnetRecord, BbsDirectory) == 16);
static_assert(offsetof(TelnetRecord, WorkDirTemplate) == 272);
static_assert(offsetof(TelnetRecord, Gap528) == 528);

// The file name of the node program inside BbsDirectory.
constexpr char kNodeProgramName[] = "QORBBS.EXE";
