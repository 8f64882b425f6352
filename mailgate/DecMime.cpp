#include "mailgate/DecMime.h"

#include <chrono>
#include <thread>
#include <utility>

#include "mailgate/AttachmentNames.h"
#include "mailgate/FileAreaDatabase.h"
#include "platform/FileSystem.h"
#include "runtime/Config.h"
#include "runtime/FileUtil.h"
#include "runtime/SystemLog.h"
#include "text/MessageSize.h"

namespace {
constexpr int32_t kCopyBlockSize = 32768;
}  // namespace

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

tDecMime::~tDecMime() { Finish(); }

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

void tDecMime::Finish() {
  if (File) CloseAttachment();
}

// The decoded text stays below a message's limit: an append that would reach it is dropped.
void tDecMime::Append(const char* data, size_t size) {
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
  if (File) CloseAttachment();
  if (Sender.PartAttachmentName().empty()) return;  // a text part
  const std::string& encoding = Sender.PartTransferEncoding();
  // Base64 and uuencode carry bytes; every other encoding carries lines,
  // whose ends belong to the file.
  DataKind kind = (encoding == "base64" || encoding == "x-uuencode") ? DataKind::Binary : DataKind::TextLines;
  OpenAttachment(Sender.PartAttachmentName(), Sender.PartMediaType(), kind);
}

void tDecMime::OpenAttachment(const std::string& givenName, const std::string& mediaType, DataKind kind) {
  File = std::make_unique<ExclusiveNewFile>();
  Kind = kind;
  FirstLine = true;
  FileFailed = Storing == Mode::TextOnly;  // its data stays out of the text all the same
  if (FileFailed) return;
  const std::string safe = SafeAttachmentName(givenName);
  LogEntry('>', "Converting attachment (mime: " + mediaType + "), file=" + PrintableName(givenName));
  int error = 0;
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
  if (FileFailed) return;
  if (Kind == DataKind::TextLines && !std::exchange(FirstLine, false)) File->Write("\r\n", 2);
  if (size > 0) File->Write(data, size);
}

void tDecMime::OnPartLine(TMimeDecode&, const char* Data, int32_t DataLen) {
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
  if (!AttachDir.empty()) return true;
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
  std::unique_ptr<ExclusiveNewFile> file = std::move(File);
  const std::string path = AreaDir + FileName;
  if (FileFailed) return;
  int error = file->Close();
  if (error != 0) {
    RemoveFile(path);
    LogEntry('!', "Unable to write attachment " + path + " (error " + std::to_string(error) + "), not stored");
    return;
  }
  Stored.push_back(FileName);
  if (int32_t rc = AddFileEntry(Area, FileName))
    LogEntry('!', "Unable to enter " + FileName + " in the database of file area " +
                      std::to_string(Area.AreaNum.Get()) + " (error " + std::to_string(rc) + ")");
  if (!MakeAttachmentDirectory()) return;
  if (CopyFile(path, AttachDir + FileName, KeepTime::No, kCopyBlockSize))
    Attached = true;
  else
    LogEntry('!', "Unable to copy attachment " + FileName + " into " + AttachDir);
}
