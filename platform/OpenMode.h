// Open modes: access kind in the low three bits, sharing rule in bits 4-6.
// Every open of a BBS file names one; conflicting openers are refused across
// processes (error 32), as the BBS nodes expect.
#pragma once

#include <cstdint>

using OpenMode = uint32_t;

constexpr OpenMode kAccessRead = 0;
constexpr OpenMode kAccessWrite = 1;
constexpr OpenMode kAccessReadWrite = 2;
constexpr OpenMode kShareExclusive = 16;
constexpr OpenMode kShareDenyWrite = 32;
constexpr OpenMode kShareDenyNone = 64;

constexpr OpenMode kModeExclusiveReadWrite = kAccessReadWrite | kShareExclusive;  // 18: spool files
constexpr OpenMode kModeReadDenyWrite = kAccessRead | kShareDenyWrite;            // 32: config files
constexpr OpenMode kModeWriteDenyWrite = kAccessWrite | kShareDenyWrite;          // 33: index rebuild
constexpr OpenMode kModeReadShared = kAccessRead | kShareDenyNone;                // 64: records
constexpr OpenMode kModeWriteShared = kAccessWrite | kShareDenyNone;              // 65: copy targets
constexpr OpenMode kModeReadWriteShared = kAccessReadWrite | kShareDenyNone;      // 66: the default

static_assert(kModeExclusiveReadWrite == 18 && kModeReadDenyWrite == 32 && kModeWriteDenyWrite == 33);
static_assert(kModeReadShared == 64 && kModeWriteShared == 65 && kModeReadWriteShared == 66);

// Who may see a file the suite creates, and whether a symbolic link may stand
// in its place. Shared files (the BBS's data files) are created readable by
// all (0666 less the umask) and their names may be links. Private files hold
// private mail or its traces (the spool files, the collected ids) and
// protect the mail gateway's own state: they are created readable and
// writable by their owner only (0600), and a symbolic link or anything but a
// plain file in their place is refused (error 5) instead of followed, on
// open and create alike, so a planted link can neither be emptied nor read.
enum class FilePrivacy : uint8_t { Shared, Private };
