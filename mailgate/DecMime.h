// tDecMime: the gateway's handler of the MIME decoder's events. Text parts
// and the message header become the decoded message text; every part with a
// file name (and every inline uuencoded block) becomes a file in the file
// area's directory, is entered in the area's database as uploaded by
// "QorNEWS", and is copied into one new attachment directory per message
// under the system's attachment path, which the importer then makes the
// message's subject.
//
// A file is stored only whole: one whose data could not be written is
// removed again, gets no database entry and does not mark the message as a
// file attach.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailgate/AttachmentJournal.h"
#include "mailgate/FileAreaRecords.h"
#include "mailgate/MimeDecode.h"
#include "platform/ExclusiveNewFile.h"

// MakeTempDirectory(dir, seq), waiting for the next hundredth of a second
// while the name is taken, so that two messages in the same hundredth both
// get a directory; empty when dir does not exist or refuses it.
std::string MakeFreshTempDirectory(const std::string& dir, int32_t seq);

class tDecMime {
 public:
  // TextOnly makes the decoded text alone, as a storing run makes it, and
  // touches no file: for telling whether a message was posted already.
  enum class Mode { StoreFiles, TextOnly };
  // area: the file area record; areaDir its directory (with a separator);
  // attachPath: where the per-message attachment directory is made.
  tDecMime(const FilesRecord& area, std::string areaDir, std::string attachPath, Mode mode = Mode::StoreFiles);
  ~tDecMime();
  tDecMime(const tDecMime&) = delete;
  tDecMime& operator=(const tDecMime&) = delete;

  // Records every step in Journal (for its current entry) before taking it,
  // and reuses what an interrupted decoding of the entry stored
  // (AttachmentJournal.h).
  void UseJournal(AttachmentJournal* journal) { Journal = journal; }
  // Connects the handlers to Decoder's events.
  void Connect(TMimeDecode& Decoder);
  // Stores what is still open when decoding stopped early.
  void Finish();

  const std::string& Output() const { return Text; }
  std::string& Output() { return Text; }
  bool AttachmentFlag() const { return Attached; }
  const std::string& AttachmentDirectory() const { return AttachDir; }
  // A file could not be stored because the disk refused a write, flush or
  // rename: the message must not be posted without it.
  bool StoreFailed() const { return DiskRefused; }
  // The names under which files were stored in the area's directory.
  const std::vector<std::string>& StoredFiles() const { return Stored; }

  void OnHeaderLine(TMimeDecode& Sender);
  void OnHeaderEnd(TMimeDecode& Sender);
  void OnPartBegin(TMimeDecode& Sender);
  void OnPartLine(TMimeDecode& Sender, const char* Data, int32_t DataLen);
  void OnPartEnd(TMimeDecode& Sender);
  void OnInlineDecodeBegin(TMimeDecode& Sender, const std::string& Filename);
  void OnInlineDecodeLine(TMimeDecode& Sender, const char* Line);
  void OnInlineDecodeEnd(TMimeDecode& Sender, const std::string& Filename);

 private:
  enum class DataKind { Binary, TextLines };
  void OpenAttachment(const std::string& givenName, const std::string& mediaType, DataKind kind);
  void WriteAttachment(const char* data, size_t size);
  void CloseAttachment();
  bool MakeAttachmentDirectory();
  void Append(const char* data, size_t size);
  bool OpenJournaled(const std::string& safe);
  bool StoreJournaled();
  bool MakeJournaledDirectory();

  FilesRecord Area;
  std::string AreaDir, AttachPath;
  Mode Storing;
  std::string Text;                         // the decoded message
  bool Attached = false;                    // a file reached the attachment directory
  std::string AttachDir;                    // made for the first stored file, with a separator
  std::vector<std::string> Stored;

  std::unique_ptr<ExclusiveNewFile> File;   // the attachment being written, if any
  std::string FileName;                     // its name in the area's directory
  bool FileFailed = false;                  // it could not be made or written
  DataKind Kind = DataKind::Binary;
  bool FirstLine = true;                    // no line of a text attachment written yet

  AttachmentJournal* Journal = nullptr;     // records the steps, when set
  int Index = -1;                           // the attachment's number in the message, from 0
  std::string SafeName;                     // the name it is stored under, before numbering
  std::string PartPath;                     // its work file, while it is written
  bool Reused = false;                      // stored whole by an interrupted run
  uint64_t DiskMark = 0;                    // disk failures noted before this attachment
  bool DiskRefused = false;                 // one since then kept a file from being stored
};
