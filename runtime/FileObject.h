// The file object: one open BBS file with an explicit open mode, record-sized
// reads and writes, and the last error kept until IOResult reads it. The
// BBS's files (message bases, user base, spools, configuration) are opened,
// read and written through it or the layers in FileLayers.h. Outside it are
// path operations (platform/FileSystem.h; std::rename where a replace is
// meant), making and syncing message-base files by name
// (platform/BaseFileCalls.h), status looks (fstat, lstat) at files held open
// to notice what another program changed, the news server's own files
// (server/) and the crash report (runtime/FatalReport.cpp), which must work
// when nothing else does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/OsFile.h"
#include "platform/OpenMode.h"

class tFile {
 public:
  tFile() = default;  // Init: no name, closed, mode 66, record size 1
  ~tFile();           // Done: closes the file if open
  tFile(const tFile&) = delete;
  tFile& operator=(const tFile&) = delete;

  void Assign(const std::string& name);
  bool Open(int32_t recSize);
  bool Create(int32_t recSize);
  bool OpenOrCreate(int32_t recSize);
  // Creates the file only when it does not exist yet (false with Error 5
  // when it does), so that of several processes only one makes it: for files
  // that get a first line when they are made, such as the system log.
  bool CreateNew(int32_t recSize);
  int32_t BlockRead(void* buf, int32_t count);
  // BlockRead at record recNo that leaves the position where it was.
  int32_t BlockReadAt(int64_t recNo, void* buf, int32_t count);
  int32_t BlockWrite(const void* buf, int32_t count);
  void Seek(int64_t recNo);
  int64_t FilePos();
  int64_t FileSize();
  bool EndOfFile();
  bool Erase();
  bool Close();
  int32_t IOResult();
  void SetError(int32_t code) { Error = code; }
  void Flush();
  uint32_t GetFileTime();  // packed DOS date (high 16 bits) and time (low 16 bits)
  void SetFileTime(uint32_t stamp);
  bool Rename(const std::string& newName);
  void ReadLine(std::string& s);
  void WriteLine(const std::string& s);
  void WriteText(const std::string& s);

  int32_t Handle() const { return Os.Descriptor(); }  // -1 once closed

  OpenMode FileMode = kModeReadWriteShared;
  // Private files (spools, collected ids) are created 0600 and never opened
  // through a link; see FilePrivacy.
  FilePrivacy Privacy = FilePrivacy::Shared;
  std::string FileName;
  int32_t RecordSize = 1;
  bool IsOpen = false;
  int32_t Error = 0;

  // The open descriptor with its share-mode reservation; exposed for the
  // region locks of the shared layer.
  OsFile Os;
};
