// The two configuration records of the BBS, as they lie on disk.
//
// config.ra:  one ConfigRecord of 6331 bytes.
// config.qor: one QorConfigRecord of 8947 bytes.
// Both are little-endian and packed. They are written by the BBS's own
// configuration program; the suite only reads them. Only the fields below are
// used; every other byte sits in a Gap array and is carried unread.
//
// Capacities of the text fields that are only read are not fixed by the file
// format: the length byte governs. A reader trusts it as far as the room up
// to the next known field (at most 255); qorsetup writes no more than the
// usual RemoteAccess widths, so it never touches the bytes of fields beyond.
//   SystemName 30 (room 38), OriginLine 60 (room 76), SysopName 35 (room 163),
//   Location 40 (room 426, read up to 255), MonitorPassword 15 (room 96),
//   UtilityLogFileName 255 (room 8944).
// Directory fields are strings of capacity 60 (61 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/LittleEndian.h"
#include "runtime/NetAddress.h"

using DirectoryField = PString<60>;

struct ConfigRecord {
  uint8_t Gap0[751];               // 0: fields the suite does not read
  DirectoryField Directory751;     // 751: a directory, normalised at start-up only
  DirectoryField Directory812;     // 812: a directory, normalised at start-up only
  DirectoryField AttachPath;       // 873: parent of the per-run attachment directory
  DirectoryField Directory934;     // 934: a directory, normalised at start-up only
  DirectoryField MsgBasePath;      // 995: Hudson message base and the user files
  DirectoryField SystemPath;       // 1056: the BBS system directory
  uint8_t Gap1117[61];             // 1117
  NetAddress Address[10];          // 1178: FidoNet addresses 0 to 9
  PString<30, 38> SystemName;      // 1258: name of the BBS
  PString<60, 76> OriginLine;      // 1297: default echomail origin line
  PString<35, 163> SysopName;      // 1374: name of the system operator
  uint8_t MultiLine;               // 1538: Boolean, several nodes
  uint8_t Gap1539[8];              // 1539
  uint8_t LogStyle;                // 1547: 0 dated log layout, else short layout
  uint8_t Gap1548[955];            // 1548
  PString<40, 255> Location;       // 2503: where the BBS is
  uint8_t Gap2759[171];            // 2759
  PString<15, 96> MonitorPassword;  // 2930: qormon's password; empty = no prompt
  DirectoryField SemaphorePath;    // 3027: semaphore files (else SystemPath)
  uint8_t Gap3088[1];              // 3088
  DirectoryField FileBasePath;     // 3089: file-area databases
  uint8_t Gap3150[2];              // 3150
  DirectoryField Directory3152;    // 3152: a directory, normalised at start-up only
  uint8_t Gap3213[2541];           // 3213
  DirectoryField Directory5754;    // 5754: a directory, normalised at start-up only
  uint8_t Gap5815[516];            // 5815
};
static_assert(sizeof(ConfigRecord) == 6331);
static_assert(offsetof(ConfigRecord, Directory751) == 751);
static_assert(offsetof(ConfigRecord, Directory812) == 812);
static_assert(offsetof(ConfigRecord, AttachPath) == 873);
static_assert(offsetof(ConfigRecord, Directory934) == 934);
static_assert(offsetof(ConfigRecord, MsgBasePath) == 995);
static_assert(offsetof(ConfigRecord, SystemPath) == 1056);
static_assert(offsetof(ConfigRecord, Address) == 1178);
static_assert(offsetof(ConfigRecord, SystemName) == 1258);
static_assert(offsetof(ConfigRecord, OriginLine) == 1297);
static_assert(offsetof(ConfigRecord, SysopName) == 1374);
static_assert(offsetof(ConfigRecord, MultiLine) == 1538);
static_assert(offsetof(ConfigRecord, LogStyle) == 1547);
static_assert(offsetof(ConfigRecord, Location) == 2503);
static_assert(offsetof(ConfigRecord, MonitorPassword) == 2930);
static_assert(offsetof(ConfigRecord, SemaphorePath) == 3027);
static_assert(offsetof(ConfigRecord, FileBasePath) == 3089);
static_assert(offsetof(ConfigRecord, Directory3152) == 3152);
static_assert(offsetof(ConfigRecord, Directory5754) == 5754);

struct QorConfigRecord {
  uint8_t Gap0[2];                 // 0: fields the suite does not read
  PString<255> UtilityLogFileName;  // 2: the system log, full or relative path
  uint8_t Gap258[8689];             // 258
};
static_assert(sizeof(QorConfigRecord) == 8947);
static_assert(offsetof(QorConfigRecord, UtilityLogFileName) == 2);
