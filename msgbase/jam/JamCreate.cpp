// Creating a JAM base. Two programs may find the same base missing at the same
// moment (a node and the mail gateway tossing into a new area); neither may
// truncate what the other has already written. So existing files are never
// replaced, the companion files are made first, and .jhr (whose existence
// makes the base exist) appears in one step with its header already in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "msgbase/BaseFiles.h"
#include "msgbase/jam/JamMessageBase.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/OsFile.h"
#include "runtime/Dates.h"

int32_t tJamMessageBase::CreateBase(int32_t /*maxMsgs*/, int32_t /*keepDays*/) {
  CreateBaseDirectories(State.BasePath);

  auto header = std::make_unique<JamBaseHeader>();
  if (!header) return kErrNoMemory;
  std::memcpy(header->Signature, kJamSignature, 4);
  header->DateCreated = uint32_t(CurrentUnix());
  header->PasswordCrc = kJamNoCrc;
  header->BaseMsgNum = 1;

  int error = 0;
  for (const char* extension : {".jlr", ".jdt", ".jdx"}) {
    int e = CreateEmptyFileIfMissing(FileName(extension));
    if (error == 0) error = e;
  }
  int e = CreateFileWithContent(FileName(".jhr"), header.get(), sizeof *header);
  if (error == 0) error = e;
  return error;
}
