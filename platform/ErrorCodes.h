// Error codes that travel through the suite: the operating system's numbers
// (errno is mapped onto the same numbers by the platform layer) and the
// suite's own. 0 is success everywhere.
#pragma once


constexpr int kErrNone = 0;
constexpr int kErrInvalidFunction = 1;   // also: the file system cannot lock
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;     // also: a message base lock not obtained
constexpr int kErrInvalidHandle = 6;
constexpr int kErrNoBuffer = 10;        // file extension could not reserve its buffer
constexpr int kErrInvalidAccess = 12;
constexpr int kErrNotSameDevice = 17;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrSharingViolation = 32;
constexpr int kErrLockViolation = 33;
constexpr int kErrReadNothing = 100;    // a read returned no data at all
constexpr int kErrShortWrite = 101;     // a write stored fewer bytes than asked
constexpr int kErrNoMemory = 500;
constexpr int kErrMissingBlockFile = 8888;  // whole-block read of a missing file

