// A semaphore file that tells a running holder from a dead one.
//
// The file is the plain empty semaphore that other programs look for. Its
// holder keeps an exclusive lock on its first byte for as long as it runs;
// the system drops that lock however the holder ends (kill -9 and power
// loss included), so a semaphore that nobody holds locked was left behind
// by a copy that is gone, and the next copy takes it over. A new semaphore
// is made without a name, locked, and only then given its name, so nobody
// ever finds it unlocked. A symbolic link, a directory or any other special
// file in its place is neither followed nor removed: the claim fails.
// On a file system without locks a semaphore that exists counts as held,
// as semaphores always did.
#pragma once

#include <string>

#include "platform/OsFile.h"

enum class SemaphoreClaim {
  Created,        // there was none; this copy made it and holds it
  TakenOver,      // left by a copy that is gone; this copy holds it now
  HeldElsewhere,  // a running copy holds it
  Unusable,       // it cannot be made or held; Error says why
};

class tHeldSemaphore {
 public:
  tHeldSemaphore() = default;
  ~tHeldSemaphore() { Release(); }
  tHeldSemaphore(const tHeldSemaphore&) = delete;
  tHeldSemaphore& operator=(const tHeldSemaphore&) = delete;

  // Claims the semaphore of that name (found without regard to letter case).
  SemaphoreClaim Claim(const std::string& name);
  // Removes the semaphore if its name still stands for the file this copy
  // holds, then lets go of it. Nothing when nothing is held.
  void Release();
  bool Held() const { return File.IsOpen(); }

  int Error = 0;  // the error of an Unusable claim

 private:
  SemaphoreClaim Hold(OsFile& file, SemaphoreClaim how);

  OsFile File;       // the held semaphore with its lock
  std::string Path;  // the name it was claimed under
};
