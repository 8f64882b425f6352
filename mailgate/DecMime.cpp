/*
 * Turns the decoder's events into one message text and a set of stored files. While File is set,
 * part lines go to the attachment being written, otherwise into Text. An attachment passes through
 * OpenAttachment, WriteAttachment and CloseAttachment; the last checks the writing, enters the
 * file in the area's database and copies it into the attachment directory. With a journal, the
 * data goes to a work file that gets its final name by a rename, and the steps are recorded so
 * that a later run can take up where this one ended.
 */
#include "mailgate/DecMime.h"

#include <chrono>
#include <thread>
#include <utility>

#include "mailgate/AttachmentNames.h"
#include "mailgate/DiskTrouble.h"
#include "mailgate/FileAreaDatabase.h"
#include "platform/FileSystem.h"
#include "runtime/Config.h"
#include "runtime/FileUtil.h"
#include "runtime/SystemLog.h"
#include "text/MessageSize.h"

namespace {
constexpr int32_t kCopyBlockSize = 32768;
}  // namespace

// Up to 200 tries 5 ms apart, so a name that stays taken costs about one second before the empty
// result. The directory test tells a taken name from a hopeless case: when dir is no directory the
// empty name goes back at once. An empty dir is tested as the current directory.
std::string MakeFreshTempDirectory(const std::string& dir, int32_t seq) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string made = MakeTempDirectory(dir, seq);
    if (!made.empty() || !IsDirectory(dir.empty() ? std::string(".") : dir)) return made;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::string();
}

tDecMime::tDecMime(const FilesRecord& area, std::string areaDir, std::string attachPath, Mode mode)
    : Area(area), AreaDir(std::move(areaDir)), AttachPath(std::move(attachPath)), Storing(mode) {}

// Destroying the handler can still store, list and copy an open attachment, so the journal, held
// as a plain pointer, must outlive it.
tDecMime::~tDecMime() { Finish(); }

// The lambdas capture this, so the handler has to stay alive for as long as Decoder may raise
// events.
void tDecMime::Connect(TMimeDecode& Decoder) {
  Decoder.OnHeaderLine = [this](TMimeDecode& d) { OnHeaderLine(d); };
  Decoder.OnHeaderEnd = [this](TMimeDecode& d) { OnHeaderEnd(d); };
  Decoder.OnPartBegin = [this](TMimeDecode& d) { OnPartBegin(d); };
  Decoder.OnPartLine = [this](TMimeDecode& d, const char* data, int32_t len) { OnPartLine(d, data, len); };
  Decoder.OnPartEnd = [this](TMimeDecode& d) { OnPartEnd(d); };
  Decoder.OnInlineDecodeBegin = [this](TMimeDecode& d, const std::string& f) { OnInlineDecodeBegin(d, f); };
  Decoder.OnInlineDecodeLine = [this](TMimeDecode& d, const char* l) { OnInlineDecodeLine(d, l); };
  Decoder.OnInlineDecodeEnd = [this](TMimeDecode& d, const std::string& f) { OnInlineDecodeEnd(d, f); };
}

// Calling it twice is harmless, because CloseAttachment empties File before anything else.
void tDecMime::Finish() {
  if (File) CloseAttachment();
}

// The decoded text stays below a message's limit: an append that would reach it is dropped.
void tDecMime::Append(const char* data, size_t size) {
  // Dropped whole, not cut: at 10 bytes below the limit, an append of 10 is refused and one of 9
  // accepted. A shorter append can still fit later, so the line break may be kept where its line
  // was dropped.
  if (Text.size() + size >= kMessageTextLimit) return;
  size_t at = Text.size();
  Text.append(data, size);
  // A zero byte would end the message text where it stands.
  for (size_t i = at; i < Text.size(); ++i)
    if (Text[i] == '\0') Text[i] = ' ';
}

void tDecMime::OnHeaderLine(TMimeDecode& Sender) {
  Append(Sender.CurrentLine().data(), Sender.CurrentLine().size());
  Append("\r\n", 2);
}

void tDecMime::OnHeaderEnd(TMimeDecode&) { Append("\r\n", 2); }

void tDecMime::OnPartBegin(TMimeDecode& Sender) {
  // A part can begin while the previous attachment is open; OpenAttachment would replace File, and
  // the earlier file would miss its database entry and copy.
  if (File) CloseAttachment();
  if (Sender.PartAttachmentName().empty()) return;  // a text part
  const std::string& encoding = Sender.PartTransferEncoding();
  // Base64 and uuencode carry bytes; every other encoding carries lines,
  // whose ends belong to the file.
  DataKind kind = (encoding == "base64" || encoding == "x-uuencode") ? DataKind::Binary : DataKind::TextLines;
  OpenAttachment(Sender.PartAttachmentName(), Sender.PartMediaType(), kind);
}

void tDecMime::OpenAttachment(const std::string& givenName, const std::string& mediaType, DataKind kind) {
  // Set before anything can fail, since a non-null File is what steers the part's lines away from
  // Text.
  File = std::make_unique<ExclusiveNewFile>();
  Kind = kind;
  FirstLine = true;
  FileFailed = Storing == Mode::TextOnly;  // its data stays out of the text all the same
  if (FileFailed) return;
  const std::string safe = SafeAttachmentName(givenName);
  LogEntry('>', "Converting attachment (mime: " + mediaType + "), file=" + PrintableName(givenName));
  // Counts attachments that fail later as well, so the number follows from the position in the
  // message and a retry looks up the same journal records. The first one goes from -1 to 0.
  ++Index;
  // Taken before this attachment touches the disk, so the checks made while opening and closing it
  // cover its own failures and not older ones.
  DiskMark = DiskFailureMark();
  if (Journal) {
    if (!OpenJournaled(safe)) {
      FileFailed = true;
      if (DiskFailedSince(DiskMark)) DiskRefused = true;
    }
    return;
  }
  int error = 0;
  // Without a journal the data is written under the final name from the start, which is why a
  // failed close has to remove AreaDir + FileName.
  FileName = CreateAttachmentFile(AreaDir, safe, *File, error);
  if (FileName.empty()) {
    FileFailed = true;
    LogEntry('!', "Unable to create attachment " + safe + " in " + AreaDir + " (error " + std::to_string(error) +
                      "), not stored");
    return;
  }
  if (FileName != PrintableName(givenName)) LogEntry('>', "Attachment stored as " + FileName);
}

void tDecMime::WriteAttachment(const char* data, size_t size) {
  // For a reused file nothing was created in File, and the stored copy is whole already, so the
  // decoded data is passed over.
  if (FileFailed || Reused) return;
  // The break goes before each line but the first, so lines "a" and "b" give "a\r\nb" with no
  // break at the end.
  if (Kind == DataKind::TextLines && !std::exchange(FirstLine, false)) File->Write("\r\n", 2);
  if (size > 0) File->Write(data, size);
}

void tDecMime::OnPartLine(TMimeDecode&, const char* Data, int32_t DataLen) {
  // A negative length counts as zero; in the message text it still gives an empty line.
  size_t size = DataLen > 0 ? size_t(DataLen) : 0;
  if (File) {
    WriteAttachment(Data, size);
    return;
  }
  Append(Data, size);
  Append("\r\n", 2);
}

void tDecMime::OnPartEnd(TMimeDecode&) {
  if (File) CloseAttachment();
}

void tDecMime::OnInlineDecodeBegin(TMimeDecode& Sender, const std::string& Filename) {
  if (File) CloseAttachment();
  // The media type serves just the log line. The data is Binary because uudecoded bytes bring
  // their own line ends.
  OpenAttachment(Filename, Sender.PartMediaType().empty() ? std::string("text/plain") : Sender.PartMediaType(),
                 DataKind::Binary);
}

void tDecMime::OnInlineDecodeLine(TMimeDecode&, const char* Line) {
  if (!File) return;
  std::string bytes = UuDecodeLine(Line);
  WriteAttachment(bytes.data(), bytes.size());
}

void tDecMime::OnInlineDecodeEnd(TMimeDecode&, const std::string&) {
  if (File) CloseAttachment();
}

bool tDecMime::MakeAttachmentDirectory() {
  // One directory serves the whole message: the first stored file makes it, later ones find
  // AttachDir set.
  if (!AttachDir.empty()) return true;
  if (Journal && !AttachPath.empty()) return MakeJournaledDirectory();
  // Without an attachment path the directory would land beside the spool.
  std::string made = AttachPath.empty() ? std::string() : MakeFreshTempDirectory(AttachPath, kNodeNumber);
  if (made.empty()) {
    LogEntry('!', "Unable to make an attachment directory under \"" + AttachPath + "\"");
    return false;
  }
  AttachDir = AddSeparator(made);
  return true;
}

void tDecMime::CloseAttachment() {
  // Moved out first, so the attachment counts as closed on each return below and a later Finish
  // does not handle it again.
  std::unique_ptr<ExclusiveNewFile> file = std::move(File);
  if (FileFailed) return;
  if (Journal) {
    // A reused file skips closing and naming but goes on to the listing and the copy, which the
    // interrupted run may not have reached.
    if (!Reused) {
      int error = file->Close();
      if (error != 0) {
        RemoveFile(PartPath);
        LogEntry('!', "Unable to write attachment " + AreaDir + SafeName + " (error " + std::to_string(error) +
                          "), not stored");
        if (DiskFailedSince(DiskMark)) DiskRefused = true;
        return;
      }
      if (!StoreJournaled()) {
        if (DiskFailedSince(DiskMark)) DiskRefused = true;
        return;
      }
    }
  } else {
    // WriteAttachment does not look at the result of a write, so the close is where a failed one
    // shows. It has to come before the database entry.
    int error = file->Close();
    if (error != 0) {
      RemoveFile(AreaDir + FileName);
      LogEntry('!', "Unable to write attachment " + AreaDir + FileName + " (error " + std::to_string(error) +
                        "), not stored");
      return;
    }
  }
  const std::string path = AreaDir + FileName;
  Stored.push_back(FileName);
  // A run can end between the database entry and its D record. The retry then finds no record, and
  // AddFileEntryOnce keeps the file from being listed twice.
  if (Journal && Journal->Listed(Index)) {
    // listed by the interrupted run
  } else if (int32_t rc = Journal ? AddFileEntryOnce(Area, FileName) : AddFileEntry(Area, FileName)) {
    LogEntry('!', "Unable to enter " + FileName + " in the database of file area " +
                      std::to_string(Area.AreaNum.Get()) + " (error " + std::to_string(rc) + ")");
  } else if (Journal) {
    Journal->Record("D " + std::to_string(Index));
  }
  if (DiskFailedSince(DiskMark)) DiskRefused = true;  // not listed, or its step not recorded
  // Reached only with a stored file, so a message whose attachments all failed leaves no empty
  // directory. A failure from here on leaves the file in the area and its database.
  if (!MakeAttachmentDirectory()) {
    if (DiskFailedSince(DiskMark)) DiskRefused = true;
    return;
  }
  if (CopyFile(path, AttachDir + FileName, KeepTime::No, kCopyBlockSize)) {
    // One copied file is enough for the flag; a later failure does not take it back.
    Attached = true;
  } else {
    LogEntry('!', "Unable to copy attachment " + FileName + " into " + AttachDir);
    if (DiskFailedSince(DiskMark)) DiskRefused = true;
  }
}

// The attachment's work file, or the file an interrupted run stored for it.
bool tDecMime::OpenJournaled(const std::string& safe) {
  SafeName = safe;
  Reused = false;
  PartPath = Journal->PartFile(AreaDir, Index);
  // A name recorded as stored is used if that file still exists. A name merely announced has to be
  // checked on disk: if both it and the work file exist as different files, the name belongs to
  // someone else and the rename did not happen. In that case the attachment is written afresh.
  std::string stored = Journal->StoredName(Index);
  const std::string linking = Journal->LinkingName(Index);
  // A link announced and made, but not yet recorded as stored: the work
  // file is gone (renamed) or is the same file as the new name.
  if (stored.empty() && !linking.empty() && PathExists(AreaDir + linking) &&
      (!PathExists(PartPath) || SameFile(PartPath, AreaDir + linking))) {
    // Recorded before the work file is removed: if the record fails, nothing has changed on disk
    // and the next run can draw the same conclusion.
    if (!Journal->Record("S " + std::to_string(Index) + " " + linking)) return false;
    RemoveFile(PartPath);
    stored = linking;
  }
  if (!stored.empty() && PathExists(AreaDir + stored)) {
    FileName = stored;
    Reused = true;
    LogEntry('>', "Attachment " + stored + " was stored by an interrupted run, not stored again");
    return true;
  }
  // The area and its directory go on record before the entry's first work file exists.
  if (!Journal->Begun() && !Journal->Record("B " + std::to_string(Area.AreaNum.Get()) + " " + AreaDir))
    return false;
  RemoveFile(PartPath);  // an earlier attempt's, never whole
  int error = File->Create(PartPath, 0644);
  if (error != 0) {
    LogEntry('!', "Unable to create attachment " + safe + " in " + AreaDir + " (error " + std::to_string(error) +
                      "), not stored");
    return false;
  }
  return true;
}

// Gives the whole work file the first free name, never replacing a file.
bool tDecMime::StoreJournaled() {
  std::string name;
  for (int n = 0; n < 10000 && name.empty(); ++n) {
    const std::string candidate = NumberedName(SafeName, n);
    if (!FreeAttachmentName(AreaDir, candidate)) continue;
    // Announced before the rename, so that a run ending right after it leaves enough for
    // OpenJournaled to recognise the file.
    if (!Journal->Record("L " + std::to_string(Index) + " " + candidate)) break;
    // Another process may take the name after the check above. If the rename fails and the
    // candidate now exists, the loop tries the next number; if it does not exist, other names
    // would not help.
    int rc = RenamePath(PartPath, AreaDir + candidate);
    if (rc == 0) name = candidate;
    else if (!PathExists(AreaDir + candidate)) break;  // not a taken name: a real failure
  }
  if (name.empty()) {
    RemoveFile(PartPath);
    LogEntry('!', "Unable to store attachment " + SafeName + " in " + AreaDir + ", not stored");
    return false;
  }
  // Once recorded the name is ours for good; without the record the next
  // run finds the link by the L line.
  Journal->Record("S " + std::to_string(Index) + " " + name);
  FileName = name;
  if (name != SafeName) LogEntry('>', "Attachment stored as " + name);
  return true;
}

// The attachment directory under the name recorded before it is made, so
// that a retry makes (or finds) the same one.
bool tDecMime::MakeJournaledDirectory() {
  std::string dir = Journal->AttachDirectory();
  // The recorded directory may exist already or may not have been made yet; both are fine. If it
  // cannot be made now, a new name is chosen and recorded below.
  if (!dir.empty() && (IsDirectory(dir) || MakeDirectory(dir) == 0)) {
    AttachDir = AddSeparator(dir);
    return true;
  }
  // A missing AttachPath ends the loop at once instead of using up the 200 tries.
  for (int attempt = 0; attempt < 200 && IsDirectory(AttachPath); ++attempt) {
    dir = TempDirectoryPath(AttachPath, kNodeNumber);
    if (PathExists(dir)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (!Journal->Record("A " + dir)) break;
    if (MakeDirectory(dir) == 0) {
      AttachDir = AddSeparator(dir);
      return true;
    }
  }
  LogEntry('!', "Unable to make an attachment directory under \"" + AttachPath + "\"");
  return false;
}
