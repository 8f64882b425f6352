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
