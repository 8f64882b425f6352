/*
 * Looks up file area records and enters stored files in an area's database, which consists of a
 * header, an index and a text file. AddStoredFile describes the file on disk in a header record
 * and hands it to FdbFileObj. An addition locks the start of the header file, lets Repair bring
 * headers and index into step, then appends long name, header and index record in that order. An
 * addition cut short is therefore put right by the next one.
 */
#include "mailgate/FileAreaDatabase.h"

#include <memory>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/OpenMode.h"
#include "platform/TruncateFile.h"
#include "runtime/Config.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/FileUtil.h"
#include "runtime/NameCase.h"

namespace {

// files.ra -> files.rdx
std::string AreaIndexName(const std::string& areaFile) {
  // A dot counts as the start of an extension only after the last slash: "area.d/files" becomes
  // "area.d/files.rdx", not "area.rdx".
  size_t dot = areaFile.find_last_of('.');
  size_t slash = areaFile.find_last_of("/\\");
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return ResolveNameCase((hasExt ? areaFile.substr(0, dot) : areaFile) + ".rdx");
}

// Record number (from 1) of FileArea in the .rdx index; 0 when there is no
// index or no entry.
uint16_t IndexedRecordNumber(const std::string& indexFile, int32_t fileArea) {
  if (!PathExists(indexFile)) return 0;
  std::unique_ptr<tFile> F;
  uint16_t number = 0;
  if (OpenFile(F, indexFile, 2, kModeReadShared, CreateIfMissing::No, FatalOnError::No) == 0) {
    le16 word;
    // The index is a row of 16-bit words, one for each area number from 1: area 7 is word 6, at
    // byte 12. A position past the end reads nothing and leaves number at 0.
    F->Seek(fileArea < 1 ? 0 : fileArea - 1);
    if (F->BlockRead(&word, 1) == 1) number = word;
    F->IOResult();
  }
  CloseFile(F);
  return number;
}

bool ReadRecordNumber(tFile& F, uint16_t number, FilesRecord& rec) {
  // Record numbers start at 1, so 0 can mean "not indexed" and number 1 is read from position 0.
  if (number < 1) return false;
  F.Seek(number - 1);
  bool ok = F.BlockRead(&rec, 1) == 1;
  F.IOResult();
  return ok;
}

}  // namespace

bool ReadFileArea(int32_t FileArea, FilesRecord& Rec) {
  // Cleared first, so a failed lookup leaves an empty record and not the caller's old one.
  Rec = FilesRecord{};
  if (FileArea < 0 || FileArea > 0xFFFF) return false;
  const std::string& areaFile = DataFileName("files.ra");
  std::unique_ptr<tFile> F;
  if (OpenFile(F, areaFile, int32_t(sizeof(FilesRecord)), kModeReadShared, CreateIfMissing::No,
               FatalOnError::No) != 0) {
    CloseFile(F);
    return false;
  }
  // The index says where to look; only a record of the area asked for
  // counts, so a stale or missing index entry falls back to the search.
  FilesRecord rec{};
  bool found = ReadRecordNumber(*F, IndexedRecordNumber(AreaIndexName(areaFile), FileArea), rec) &&
               rec.AreaNum.Get() == FileArea;
  if (!found) {
    F->Seek(0);
    while (F->BlockRead(&rec, 1) == 1)
      if (rec.AreaNum.Get() == FileArea) {
        found = true;
        break;
      }
    F->IOResult();
  }
  CloseFile(F);
  // Area 0 passes the range check above but is refused here, even if a record carries that number.
  if (found && FileArea != 0) Rec = rec;
  return found && FileArea != 0;
}

std::string FileAreaDirectory(const FilesRecord& Rec) {
  std::string dir = Rec.FilePath.Get();
  // An empty path stays empty, which is what callers test for before using the directory.
  return dir.empty() ? dir : AddSeparator(dir);
}

std::string FileDatabasePath(uint16_t AreaNum, FdbFile Which) {
  // Indexed by the FdbFile value, so the order here must match the enum. With base "fb/", the
  // header file of area 12 is "fb/hdr/fdb12.hdr".
  static const char* const kWords[] = {"hdr", "idx", "txt"};
  const std::string word = kWords[int(Which)];
  std::string base = ConfigurationLoaded() ? Config().FileBasePath.Get() : std::string();
  if (!base.empty()) base = AddSeparator(base);
  return ResolveNameCase(base + word + "/fdb" + std::to_string(AreaNum) + "." + word);
}

bool IsLongFileName(const std::string& Name) {
  // "letter.html" is long by its four-letter extension and "a.b.c" by its second dot.
  // "ninechars.c" is not: its 11 characters fit the header's name field, although nine stand
  // before the dot.
  if (Name.size() > 12 || Name.find_first_of(", ") != std::string::npos) return true;
  size_t dot = Name.find('.');
  if (dot == std::string::npos) return false;
  return Name.size() - dot - 1 > 3 || Name.find('.', dot + 1) != std::string::npos;
}

FilesHdrRecord MakeFileHeader(const std::string& Name, uint32_t Size, uint32_t FileDate, uint32_t UploadDate) {
  FilesHdrRecord h{};
  // The header holds at most 12 characters of the name. For a long name AddLocked puts the full
  // one in the text file and replaces the kFdbNone in LongNameOffset.
  h.Name.Set(Name.substr(0, 12));
  h.Size = Size;
  h.Crc32 = kFdbNone;
  h.Uploader.Set(kAttachmentUploader);
  h.UploadDate = UploadDate;
  h.FileDate = FileDate;
  h.LastDownload = UploadDate;
  h.LongDescOffset = kFdbNone;
  h.LongNameOffset = kFdbNone;
  return h;
}

// Built from the header alone, which is what lets Repair recreate a missing index record.
FilesIdxRecord MakeFileIndex(const FilesHdrRecord& Hdr) {
  FilesIdxRecord x{};
  x.Name = Hdr.Name;
  x.UploadDate = Hdr.UploadDate.Get();
  for (int i = 0; i < kFdbKeywords; ++i) {
    std::string word = Hdr.Keyword[i].Get();
    x.KeywordCrc[i] = word.empty() ? kFdbNoCrc : UpperNameCrc(word);
  }
  x.LongDescOffset = Hdr.LongDescOffset.Get();
  return x;
}

FdbFileObj::~FdbFileObj() { Close(); }

namespace {

// Opens one database file read-write for everyone, creating it only when it
// does not exist yet: an existing database is never replaced.
int32_t OpenDatabaseFile(std::unique_ptr<tFile>& F, const std::string& name) {
  if (!FileExist(name)) {
    tFile make;
    make.Assign(name);
    make.FileMode = kModeReadWriteShared;
    make.CreateNew(1);  // fails harmlessly when another writer was first
    make.Close();
  }
  // Opened with record size 1, so positions and counts in the database files are bytes and record
  // numbers have to be multiplied by the record size.
  return OpenFile(F, name, 1, kModeReadWriteShared, CreateIfMissing::No, FatalOnError::No);
}

bool AppendBytes(tFile& F, const void* data, int32_t count) {
  // Finding the end and writing there are two steps, so callers hold the header lock; otherwise
  // two writers could choose the same position.
  F.Seek(F.FileSize());
  bool ok = F.BlockWrite(data, count) == count;
  return F.IOResult() == kErrNone && ok;
}

}  // namespace

int32_t FdbFileObj::Open(uint16_t AreaNum) {
  Close();
  int32_t rc = OpenDatabaseFile(Idx, FileDatabasePath(AreaNum, FdbFile::Index));
  int32_t rcHdr = OpenDatabaseFile(Hdr, FileDatabasePath(AreaNum, FdbFile::Header));
  // Its result is not returned: without the text file entries can still be added, just with no
  // long name.
  OpenDatabaseFile(Txt, FileDatabasePath(AreaNum, FdbFile::Text));
  return rcHdr != 0 ? rcHdr : rc;
}

void FdbFileObj::Close() {
  CloseFile(Idx);
  CloseFile(Hdr);
  CloseFile(Txt);
  Idx.reset();
  Hdr.reset();
  Txt.reset();
}

// Under the header lock: whole records only, and one index record for
// every header.
int32_t FdbFileObj::Repair() {
  tFile& hdr = *Hdr;
  tFile& idx = *Idx;
  const int64_t hdrSize = hdr.FileSize(), idxSize = idx.FileSize();
  hdr.IOResult();
  idx.IOResult();
  // With 10 whole headers, a fragment of an eleventh and 8 index records, the fragment is cut off
  // and two index records are built from headers 8 and 9, counted from 0.
  const int64_t headers = hdrSize / int64_t(sizeof(FilesHdrRecord));
  int64_t indexed = idxSize / int64_t(sizeof(FilesIdxRecord));
  if (hdrSize % int64_t(sizeof(FilesHdrRecord)) != 0) {
    if (int32_t rc = TruncateFile(hdr.Os, headers * int64_t(sizeof(FilesHdrRecord)))) return rc;
  }
  if (indexed > headers) indexed = headers;  // index records with no header behind them
  // Also true when the count is right but a broken record trails the index; that tail must go
  // before anything is appended.
  if (idxSize != indexed * int64_t(sizeof(FilesIdxRecord))) {
    if (int32_t rc = TruncateFile(idx.Os, indexed * int64_t(sizeof(FilesIdxRecord)))) return rc;
  }
  // Appended in header order, so index record i keeps belonging to header i.
  for (int64_t i = indexed; i < headers; ++i) {
    FilesHdrRecord h;
    hdr.Seek(i * int64_t(sizeof h));
    if (hdr.BlockRead(&h, int32_t(sizeof h)) != int32_t(sizeof h)) return hdr.IOResult() ? hdr.IOResult() : kErrReadNothing;
    FilesIdxRecord x = MakeFileIndex(h);
    if (!AppendBytes(idx, &x, int32_t(sizeof x))) return kErrShortWrite;
  }
  return kErrNone;
}

int32_t FdbFileObj::AppendLongName(const std::string& LongName, int32_t& Offset) {
  Offset = kFdbNone;
  if (!Txt || !Txt->IsOpen) return kErrInvalidHandle;
  tFile& txt = *Txt;
  std::string text = LongName.substr(0, kMaxLongFileName);
  text += '\0';
  // No header may refer to offset 0: an empty text file gets the name twice.
  for (int copy = 0; copy < 2; ++copy) {
    // In an empty text file "a.html" with its zero takes 7 bytes: the first copy lands at 0, the
    // second at 7, and 7 is returned. A file with content needs one copy.
    int64_t at = txt.FileSize();
    txt.IOResult();
    // The offset is stored in 32 signed bits, so a text that would start beyond that is refused.
    if (at > 0x7FFFFFFF) return kErrShortWrite;
    if (!AppendBytes(txt, text.data(), int32_t(text.size()))) return kErrShortWrite;
    if (at > 0) {
      Offset = int32_t(at);
      return kErrNone;
    }
  }
  return kErrShortWrite;
}

int32_t FdbFileObj::AddLocked(FilesHdrRecord& Entry, const std::string& LongName) {
  tFile& hdr = *Hdr;
  // The long name goes first because the header must carry its offset.
  if (!LongName.empty()) {
    int32_t offset = kFdbNone;
    AppendLongName(LongName, offset);  // a failed write leaves -1: the short name still finds the file
    Entry.LongNameOffset = offset;
  }
  // Kept so that a header written in part can be cut off again.
  const int64_t before = hdr.FileSize();
  if (!AppendBytes(hdr, &Entry, int32_t(sizeof Entry))) {
    TruncateFile(hdr.Os, before);
    return kErrShortWrite;
  }
  FilesIdxRecord x = MakeFileIndex(Entry);
  if (!AppendBytes(*Idx, &x, int32_t(sizeof x))) return kErrShortWrite;  // the next writer completes it
  return kErrNone;
}

// Whether a header of Entry's name and size is there (with LongName in the
// text file when the name is long). Searched from the end: a retry finds
// its own entry among the last ones.
bool FdbFileObj::ListsLocked(const FilesHdrRecord& Entry, const std::string& LongName) {
  tFile& hdr = *Hdr;
  const int64_t headers = hdr.FileSize() / int64_t(sizeof(FilesHdrRecord));
  hdr.IOResult();
  const std::string name = Entry.Name.Get();
  // Cut as AppendLongName cuts it, or a name beyond the maximum would not match its own entry.
  const std::string wanted = LongName.substr(0, kMaxLongFileName);
  for (int64_t i = headers - 1; i >= 0; --i) {
    FilesHdrRecord h;
    hdr.Seek(i * int64_t(sizeof h));
    if (hdr.BlockRead(&h, int32_t(sizeof h)) != int32_t(sizeof h)) break;
    if (h.Name.Get() != name || h.Size.Get() != Entry.Size.Get()) continue;
    if (LongName.empty()) return true;
    const int32_t at = h.LongNameOffset.Get();
    if (at <= 0 || !Txt || !Txt->IsOpen) continue;
    // One byte more than the name, so the closing zero is compared too and "a.htm" does not match
    // a stored "a.html".
    std::string text(wanted.size() + 1, '\0');
    Txt->Seek(at);
    if (Txt->BlockRead(text.data(), int32_t(text.size())) == int32_t(text.size()) && text == wanted + '\0')
      return true;
    Txt->IOResult();
  }
  hdr.IOResult();
  return false;
}

int32_t FdbFileObj::AddEntry(FilesHdrRecord Entry, const std::string& LongName) {
  if (!Hdr || !Hdr->IsOpen || !Idx || !Idx->IsOpen) return kErrInvalidHandle;
  tFile& hdr = *Hdr;
  // Locking the first record's bytes stands for locking the whole database: repair and appending
  // both happen before the unlock. If Repair fails, nothing is added.
  if (LockRegion(hdr, 0, int64_t(sizeof(FilesHdrRecord))) != 0) return kErrAccessDenied;
  int32_t rc = Repair();
  if (rc == 0) rc = AddLocked(Entry, LongName);
  UnlockRegion(hdr, 0, int64_t(sizeof(FilesHdrRecord)));
  return rc;
}

int32_t FdbFileObj::AddEntryOnce(FilesHdrRecord Entry, const std::string& LongName) {
  if (!Hdr || !Hdr->IsOpen || !Idx || !Idx->IsOpen) return kErrInvalidHandle;
  tFile& hdr = *Hdr;
  if (LockRegion(hdr, 0, int64_t(sizeof(FilesHdrRecord))) != 0) return kErrAccessDenied;
  int32_t rc = Repair();
  // Search and append share one lock, so no other writer using it can enter the same file in
  // between.
  if (rc == 0 && !ListsLocked(Entry, LongName)) rc = AddLocked(Entry, LongName);
  UnlockRegion(hdr, 0, int64_t(sizeof(FilesHdrRecord)));
  return rc;
}

namespace {

int32_t AddStoredFile(const FilesRecord& FileArea, const std::string& StoredName, bool once) {
  const std::string path = FileAreaDirectory(FileArea) + StoredName;
  // Size and date are read from the stored file, so it must be closed and complete before it is
  // entered.
  FilesHdrRecord hdr = MakeFileHeader(StoredName, uint32_t(FileSizeOf(path, 1)), FileDateOf(path), CurrentPacked());
  const std::string longName = IsLongFileName(StoredName) ? StoredName : std::string();
  FdbFileObj db;
  int32_t rc = db.Open(FileArea.AreaNum.Get());
  if (rc == 0) rc = once ? db.AddEntryOnce(hdr, longName) : db.AddEntry(hdr, longName);
  db.Close();
  return rc;
}

}  // namespace

int32_t AddFileEntry(const FilesRecord& FileArea, const std::string& StoredName) {
  return AddStoredFile(FileArea, StoredName, false);
}

int32_t AddFileEntryOnce(const FilesRecord& FileArea, const std::string& StoredName) {
  return AddStoredFile(FileArea, StoredName, true);
}
