// Storing the composed message at the end of a JAM base, and the export
// announcements that tell the mail processor about it.
//
// Under the base lock the text goes to .jdt first, then the header to .jhr,
// and only then the index record that makes the message visible: a reader
// that does not lock never finds an index record whose header or text is
// still missing. A write that fails stops there; the message then has no
// index record and does not exist, and a retry composes nothing twice.
// Before it appends, the writer checks that the files agree
// (JamConsistency.cpp) and refuses a damaged base.
#include <algorithm>
#include <cstring>
#include <vector>

#include "msgbase/jam/JamMessageBase.h"
#include "msgbase/jam/JamText.h"
#include "platform/ErrorCodes.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"
#include "runtime/PathSeparator.h"
#include "runtime/SystemLog.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

bool IsZero(const NetAddress& a) { return a.Zone == 0 && a.Net == 0 && a.Node == 0 && a.Point == 0; }

void AppendSubfield(std::vector<uint8_t>& subfields, uint16_t loId, const std::string& text) {
  if (subfields.size() + 8 + text.size() >= size_t(kJamMaxSubfields)) return;
  JamSubfieldHeader sub;
  sub.LoId = loId;
  sub.HiId = 0;
  sub.DatLen = uint32_t(text.size());
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&sub);
  subfields.insert(subfields.end(), raw, raw + sizeof sub);
  subfields.insert(subfields.end(), text.begin(), text.end());
}

int32_t WriteAt(tFile& F, int64_t offset, const void* bytes, int32_t count) {
  F.Seek(offset);
  SharedWrite(F, bytes, count);
  return GetFileError(&F);
}

}  // namespace

int32_t tJamMessageBase::CopySpillFile(int64_t& written) {
  tFile& spill = *State.SpillFile;
  tFile& text = *State.TextFile;
  spill.Seek(0);
  std::vector<char> block(kJamTextBufferSize);
  for (;;) {
    int32_t got = 0;
    SharedRead(spill, block.data(), int32_t(block.size()), got);
    int32_t error = GetFileError(&spill);
    if (error == kErrReadNothing) break;
    if (error != 0) return error;
    if (got <= 0) break;
    error = WriteAt(text, written, block.data(), got);
    if (error != 0) return error;
    written += got;
  }
  return 0;
}

int32_t tJamMessageBase::AppendText(int64_t& written) {
  if (State.SpillFile) {
    int32_t error = CopySpillFile(written);
    if (error != 0) return error;
  } else if (!ComposedText.empty()) {
    int32_t error = WriteAt(*State.TextFile, written, ComposedText.data(), int32_t(ComposedText.size()));
    if (error != 0) return error;
    written += int64_t(ComposedText.size());
  }
  int32_t waiting = State.TextPosition - State.ComposedOut;
  if (waiting <= 0) return 0;
  int32_t error = WriteAt(*State.TextFile, written, TextBuffer.data(), waiting);
  if (error == 0) written += waiting;
  return error;
}

size_t tJamMessageBase::WholeSubfieldBytes(uint32_t claimed) const {
  const size_t kept = std::min<size_t>(claimed, Subfields.size());
  size_t at = 0;
  while (at + sizeof(JamSubfieldHeader) <= kept) {
    JamSubfieldHeader sub;
    std::memcpy(&sub, Subfields.data() + at, sizeof sub);
    const size_t next = at + sizeof sub + size_t(sub.DatLen.Get());
    if (next > kept) break;
    at = next;
  }
  return at;
}

int32_t tJamMessageBase::WriteMessage() {
  if (!State.HeaderFile || !State.TextFile || !State.IndexFile) return kErrInvalidHandle;
  if (SpillError != 0) return SpillError;
  if (LineOpen) {
    AddChar(kCarriageReturn);
    AddChar(kLineFeed);
  }

  JamMessageHeader& hdr = Header();
  std::memcpy(hdr.Signature, kJamSignature, 4);
  static constexpr uint32_t kTypeBits[] = {kJamAttrTypeLocal, kJamAttrTypeEcho, kJamAttrTypeNet};
  if (State.MailType < 3) hdr.Attribute = hdr.Attribute.Get() | kTypeBits[State.MailType];
  hdr.Revision = 1;
  hdr.DateProcessed = uint32_t(CurrentUnix());
  hdr.DateWritten = JamDateWritten(State.DateText, State.TimeText);

  // The subfields made from the header follow those of the kludge lines; they
  // are built apart so that a retried write does not add them twice.
  // A header read from the base may claim more than the buffer keeps: only
  // the whole subfields inside the buffer are carried over.
  std::vector<uint8_t> subfields(Subfields.begin(), Subfields.begin() + WholeSubfieldBytes(hdr.SubfieldLen.Get()));
  if (!State.ToName.empty()) AppendSubfield(subfields, kJamSubReceiverName, State.ToName);
  if (!State.FromName.empty()) AppendSubfield(subfields, kJamSubSenderName, State.FromName);
  if (!State.Subject.empty()) {
    AppendSubfield(subfields, IsFileRequest() ? kJamSubEnclosedFreq : kJamSubSubject, State.Subject);
  }
  if (!IsZero(State.DestAddress)) AppendSubfield(subfields, kJamSubDAddress, JamAddressText(State.DestAddress));
  if (!IsZero(State.OrigAddress)) AppendSubfield(subfields, kJamSubOAddress, JamAddressText(State.OrigAddress));

  if (!LockBase()) return kErrBaseLocked;
  std::string damage = CheckBeforeAppend();
  if (!damage.empty()) {
    if (!DamageReported)
      LogEntry('!', "Message base " + State.BasePath + " is damaged (" + damage + "); nothing written to it");
    DamageReported = true;
    UnlockBase();
    return kErrJamDamaged;
  }

  int64_t textOffset = Sizes.TextBytes;
  int64_t headerOffset = Sizes.HeaderBytes;
  int32_t error = GetFileError(State.TextFile.get());
  if (error == 0) error = GetFileError(State.HeaderFile.get());
  if (error == 0 && (textOffset > INT32_MAX || headerOffset > INT32_MAX)) error = kErrShortWrite;

  int32_t messageNumber =
      int32_t(std::min<int64_t>(Sizes.IndexRecords, INT32_MAX / 2) + int64_t(State.BaseHeader.BaseMsgNum.Get()) - 1) + 1;
  JamMessageHeader stored = hdr;
  stored.TxtOffset = uint32_t(textOffset);
  stored.TxtLen = uint32_t(State.TextPosition);
  stored.MessageNumber = uint32_t(messageNumber);
  stored.SubfieldLen = uint32_t(subfields.size());

  int64_t written = textOffset;
  if (error == 0) error = AppendText(written);

  if (error == 0) {
    std::vector<uint8_t> record(sizeof stored + subfields.size());
    std::memcpy(record.data(), &stored, sizeof stored);
    if (!subfields.empty()) std::memcpy(record.data() + sizeof stored, subfields.data(), subfields.size());
    error = WriteAt(*State.HeaderFile, headerOffset, record.data(), int32_t(record.size()));
  }

  if (error == 0) {
    JamIndexRecord index;
    index.ToCrc = LowerNameCrc(State.ToName);
    index.HdrOffset = int32_t(headerOffset);
    int64_t slot = int64_t(messageNumber) - int64_t(State.BaseHeader.BaseMsgNum.Get());
    // Written at its record, not appended: a torn record left by a crash
    // elsewhere is overwritten instead of shifting every later number.
    error = WriteAt(*State.IndexFile, slot, &index, 1);
  }

  if (error == 0) {
    Sizes.TextBytes = written;
    Sizes.HeaderBytes = headerOffset + int64_t(sizeof stored) + int64_t(subfields.size());
    Sizes.IndexRecords = std::max<int64_t>(Sizes.IndexRecords, int64_t(messageNumber) -
                                                                   int64_t(State.BaseHeader.BaseMsgNum.Get()) + 1);
    hdr = stored;
    LoadedHeaderOffset = headerOffset;
    State.BaseHeader.ActiveMsgs = State.BaseHeader.ActiveMsgs.Get() + 1;
    State.BaseHeader.ModCounter = State.BaseHeader.ModCounter.Get() + 1;
    if (State.MailType == kMailTypeEchomail) AnnounceExport("echomail.jam", messageNumber);
    if (State.MailType == kMailTypeNetmail) AnnounceExport("netmail.jam", messageNumber);
  }
  if (!UnlockBase() && error == 0) error = GetFileError(State.HeaderFile.get());

  if (error == 0) {
    DiscardSpillFile();
    // The text buffer held the composition; reading starts from a fresh window.
    Cache.Forget();
    State.Cursor = messageNumber;
  }
  return error;
}

void tJamMessageBase::AnnounceExport(const std::string& fileName, int32_t messageNumber) {
  const std::string dir = AddSeparator(ExportDirectory());
  if (dir.empty()) return;
  tFile list;
  list.FileMode = kModeReadWriteShared;
  list.Assign(dir + fileName);
  if (!list.OpenOrCreate(1)) return;
  list.WriteLine(State.BasePath + " " + std::to_string(messageNumber));
  list.IOResult();
}
