// Reading the current JAM message: the header with its subfields, the kludge
// lines rebuilt from them, and the text through a window of .jdt.
//
// Every length read from disk is capped by what was actually read: a damaged
// header (wrong signature, cut short) leaves the message empty with
// LastError set, subfields that run past the loaded bytes end the walk, and a
// text that claims more than .jdt holds ends at the end of the file.
#include <algorithm>
#include <array>
#include <cstring>

#include "msgbase/jam/JamMessageBase.h"
#include "msgbase/jam/JamText.h"
#include "msgbase/WrappedLine.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"

namespace {
constexpr size_t kMaxName = 65;
constexpr size_t kMaxSubject = 100;
constexpr size_t kMaxAddressText = 128;
constexpr int64_t kTextWindowBack = 80;
}  // namespace

int32_t tJamMessageBase::ReadHeaderAt(int32_t offset, int32_t& bytesRead) {
  bytesRead = 0;
  const bool peeked = Cache.Peeked.Offset == offset;
  const int32_t peekedBytes = Cache.Peeked.Bytes;
  Cache.Peeked = {};
  if (peeked) {
    bytesRead = peekedBytes;
  } else {
    int32_t error = ReadHeaderBytes(offset, PeekedHeader.data(), kHeaderFirstRead, bytesRead);
    if (error == kErrReadNothing || (error == 0 && bytesRead < kJamFixedHeaderSize)) return kErrJamDamaged;
    if (error != 0) return error;
  }
  if (std::memcmp(PeekedHeader.data(), kJamSignature, 4) != 0) return kErrJamDamaged;
  std::memcpy(&FixedHeader, PeekedHeader.data(), sizeof FixedHeader);
  // Subfields beyond the first read come in a second one.
  const int64_t wanted =
      std::min<int64_t>(kJamFixedHeaderSize + int64_t(FixedHeader.SubfieldLen.Get()), kJamHeaderBufferSize);
  if (bytesRead == kHeaderFirstRead && wanted > bytesRead) {
    int32_t more = 0;
    int32_t error = ReadHeaderBytes(int64_t(offset) + bytesRead, PeekedHeader.data() + bytesRead,
                                    int32_t(wanted) - bytesRead, more);
    if (error != 0 && error != kErrReadNothing) return error;
    bytesRead += more;
  }
  // The subfields the header claims; what it claims beyond the bytes there reads as zeros.
  const size_t claimed = std::min<size_t>(FixedHeader.SubfieldLen.Get(), Subfields.size());
  const size_t subfieldBytes = std::min(size_t(bytesRead - kJamFixedHeaderSize), claimed);
  std::memcpy(Subfields.data(), PeekedHeader.data() + kJamFixedHeaderSize, subfieldBytes);
  if (claimed > subfieldBytes) std::fill(Subfields.begin() + subfieldBytes, Subfields.begin() + claimed, 0);
  return 0;
}

int32_t tJamMessageBase::ReadHeaderBytes(int64_t offset, uint8_t* buf, int32_t count, int32_t& got) {
  got = 0;
  tFile& F = *State.HeaderFile;
  if (!InReadBatch) {
    SharedReadAt(F, offset, buf, count, got);
    return GetFileError(&F);
  }
  const int64_t blockEnd = Cache.HeaderBlock.Start + Cache.HeaderBlock.Length;
  const bool inside = Cache.HeaderBlock.Start >= 0 && offset >= Cache.HeaderBlock.Start && offset < blockEnd;
  if (!inside || (offset + count > blockEnd && !Cache.HeaderBlock.Cut)) {
    // Straight on from the block: a whole block; elsewhere only what is asked.
    const bool straightOn =
        Cache.HeaderBlock.Start >= 0 && offset >= Cache.HeaderBlock.Start && offset <= blockEnd + kJamHeaderBufferSize;
    const int32_t size = std::max(count, straightOn ? kHeaderBlockSize : kHeaderFirstRead);
    HeaderBlock.resize(size_t(std::max<int32_t>(size, int32_t(HeaderBlock.size()))));
    Cache.HeaderBlock.Start = -1;
    int32_t n = 0;
    SharedReadAt(F, offset, HeaderBlock.data(), size, n);
    const int32_t error = GetFileError(&F);
    if (error != 0) return error;
    Cache.HeaderBlock.Start = offset;
    Cache.HeaderBlock.Length = n;
    Cache.HeaderBlock.Cut = n < size;
  }
  got = int32_t(std::min<int64_t>(count, Cache.HeaderBlock.Start + Cache.HeaderBlock.Length - offset));
  std::memcpy(buf, HeaderBlock.data() + (offset - Cache.HeaderBlock.Start), size_t(got));
  return 0;
}

void tJamMessageBase::BeginReadBatch() {
  InReadBatch = true;
  Cache.HeaderBlock = {};
}

void tJamMessageBase::EndReadBatch() {
  InReadBatch = false;
  Cache.HeaderBlock = {};
}

// Byte 1, Keyword and (up to its limit) Text, then CR, as far as the kludge buffer has room.
void tJamMessageBase::AddKludgeText(std::string_view Keyword, std::string_view Text) {
  std::string& kludges = State.KludgeText;
  size_t room = size_t(kJamKludgeBufferSize) - std::min(kludges.size(), size_t(kJamKludgeBufferSize));
  const std::string_view pieces[] = {"\x01", Keyword, Text.substr(0, kJamMaxKludgeText), "\r"};
  for (std::string_view piece : pieces) {
    const size_t take = std::min(room, piece.size());
    kludges.append(piece.substr(0, take));
    room -= take;
  }
}

void tJamMessageBase::ParseSubfields(int32_t available) {
  const uint32_t subfieldLen = Header().SubfieldLen.Get();
  const uint64_t limit = std::min<uint64_t>({uint64_t(available), subfieldLen, uint64_t(kJamMaxSubfields)});
  uint64_t at = 0;
  while (at < subfieldLen && at + 1 < uint64_t(kJamMaxSubfields) && at + sizeof(JamSubfieldHeader) <= limit) {
    JamSubfieldHeader sub;
    std::memcpy(&sub, Subfields.data() + at, sizeof sub);
    uint64_t dataStart = at + sizeof sub;
    uint64_t datLen = sub.DatLen.Get();
    uint64_t take = std::min<uint64_t>(datLen, limit - dataStart);
    const std::string_view text(reinterpret_cast<const char*>(Subfields.data() + dataStart), size_t(take));
    switch (sub.LoId.Get()) {
      case kJamSubOAddress: JamParseAddress(text.substr(0, kMaxAddressText), State.OrigAddress); break;
      case kJamSubDAddress: JamParseAddress(text.substr(0, kMaxAddressText), State.DestAddress); break;
      case kJamSubSenderName: State.FromName.assign(text.substr(0, kMaxName)); break;
      case kJamSubReceiverName: State.ToName.assign(text.substr(0, kMaxName)); break;
      case kJamSubMsgId: {
        AddKludgeText("MSGID: ", text);
        size_t end = text.find('@');
        if (end == std::string::npos) end = text.find(' ');
        JamParseAddress(text.substr(0, std::min(end, kMaxAddressText)), State.OrigAddress);
        break;
      }
      case kJamSubReplyId: AddKludgeText("REPLY: ", text); break;
      case kJamSubSubject: State.Subject.assign(text.substr(0, kMaxSubject)); break;
      case kJamSubPid: AddKludgeText("PID: ", text); break;
      case kJamSubTrace: AddKludgeText("Via ", text); break;
      case kJamSubEnclosedFile:
        if (IsFileAttach()) State.Subject.assign(text.substr(0, kMaxSubject));
        break;
      case kJamSubEnclosedFreq:
        if (IsFileRequest()) State.Subject.assign(text.substr(0, kMaxSubject));
        break;
      case kJamSubFtsKludge: AddKludgeText("", text); break;
      case kJamSubSeenBy: AddKludgeText("SEEN-BY: ", text); break;
      case kJamSubPath: AddKludgeText("PATH: ", text); break;
      case kJamSubFlags: AddKludgeText("FLAGS: ", text); break;
      default: break;
    }
    if (take < datLen) break;  // the rest lies beyond what was loaded
    at = dataStart + datLen;
  }
}

void tJamMessageBase::ReadHeader() {
  LastError = 0;
  LineOpen = false;
  State.FromName.clear();
  State.ToName.clear();
  State.Subject.clear();
  State.KludgeText.clear();
  State.OrigAddress = NetAddress{};
  State.DestAddress = NetAddress{};
  State.DateText.clear();
  State.TimeText.clear();
  FixedHeader = JamMessageHeader{};
  LoadedHeaderOffset = -1;
  JamIndexRecord index;
  if (!Found() || !LoadIndex(State.Cursor, index) || index.HdrOffset.Get() < 0) {
    Cache.Peeked = {};
    Subfields.fill(0);
    return;
  }
  int32_t bytesRead = 0;
  int32_t error = ReadHeaderAt(index.HdrOffset.Get(), bytesRead);
  if (error != 0) {
    LastError = error;
    FixedHeader = JamMessageHeader{};
    Subfields.fill(0);
    return;
  }
  LoadedHeaderOffset = index.HdrOffset.Get();
  JamDateTexts(Header().DateWritten.Get(), State.DateText, State.TimeText);
  ParseSubfields(bytesRead - kJamFixedHeaderSize);
}

void tJamMessageBase::StartText() {
  LineOpen = false;
  int64_t offset = Header().TxtOffset.Get();
  int64_t end = offset + int64_t(Header().TxtLen.Get()) - 1;
  if (State.TextFile && State.TextFile->IsOpen) {
    // .jdt only grows: its size is asked again only for a text beyond the last one seen.
    if (end >= Cache.TextFileSize) Cache.TextFileSize = State.TextFile->FileSize();
    end = std::min(end, Cache.TextFileSize - 1);
  } else {
    end = offset - 1;
  }
  if (offset > INT32_MAX) {  // no text can lie there
    offset = 0;
    end = -1;
  }
  TextStart = int32_t(offset);
  State.TextEnd = int32_t(std::min<int64_t>(end, INT32_MAX - 1));
  State.TextPosition = State.KludgeText.empty() ? int32_t(offset) : -int32_t(State.KludgeText.size());
}

bool tJamMessageBase::TextEnded() {
  int32_t position = State.TextPosition;
  if (position < 0) return false;
  return position < TextStart || position > State.TextEnd;
}

char tJamMessageBase::NextTextChar() {
  int32_t& position = State.TextPosition;
  if (position < 0) {
    const std::string& kludges = State.KludgeText;
    int64_t index = int64_t(kludges.size()) + position;
    char c = (index >= 0 && index < int64_t(kludges.size())) ? kludges[size_t(index)] : '\0';
    if (++position == 0) position = TextStart;
    return c;
  }
  if (TextEnded()) return '\0';
  if (!State.TextFile || !State.TextFile->IsOpen) {
    State.TextEnd = position - 1;  // nothing to read from: the text ends here
    return '\0';
  }
  if (!Cache.Text.Holds(position)) {
    const bool straightOn = Cache.Text.Length > 0 && position == Cache.Text.Start + Cache.Text.Length;
    Cache.Text.Start = int32_t(std::max<int64_t>(0, int64_t(position) - kTextWindowBack));
    Cache.Text.Length = 0;
    int32_t got = FillWindow(*State.TextFile, Cache.Text.Start, TextBuffer.data(),
                             straightOn ? kJamTextReadAhead : kJamTextBufferSize);
    Cache.Text.Length = std::max(got, int32_t(0));
    if (position >= Cache.Text.Start + Cache.Text.Length) {
      // The file ended (or failed) early: nothing more to deliver.
      State.TextEnd = position - 1;
      if (LastError == 0) LastError = kErrReadNothing;
      return '\0';
    }
  }
  char c = TextBuffer[size_t(position - Cache.Text.Start)];
  ++position;
  return c;
}

// Characters inside the loaded window and the kludge lines before the text
// come straight from memory; the window's edges and the end go through
// NextTextChar as before.
struct tJamMessageBase::DirectText {
  tJamMessageBase& Base;
  bool TextEnded() { return Base.tJamMessageBase::TextEnded(); }
  char NextTextChar() {
    JamState& s = Base.State;
    const int32_t at = s.TextPosition;
    if (at >= Base.TextStart && at <= s.TextEnd && at >= Base.Cache.Text.Start &&
        at < Base.Cache.Text.Start + Base.Cache.Text.Length && s.TextFile && s.TextFile->IsOpen) {
      ++s.TextPosition;
      return Base.TextBuffer[size_t(at - Base.Cache.Text.Start)];
    }
    return Base.tJamMessageBase::NextTextChar();
  }
  int32_t GetTextPosition() { return Base.State.TextPosition; }
  void SetTextPosition(int32_t Pos) { Base.State.TextPosition = Pos; }
  std::string_view Run() {
    const JamState& s = Base.State;
    const int32_t at = s.TextPosition;
    if (at < 0) {
      // Inside the kludge lines; their last character goes one by one, as
      // it is the one that moves on to the text.
      const int64_t index = int64_t(s.KludgeText.size()) + at;
      if (index < 0 || index + 1 >= int64_t(s.KludgeText.size())) return {};
      return {s.KludgeText.data() + index, s.KludgeText.size() - size_t(index) - 1};
    }
    const int64_t end = std::min<int64_t>(int64_t(s.TextEnd) + 1, int64_t(Base.Cache.Text.Start) + Base.Cache.Text.Length);
    if (at < Base.TextStart || at < Base.Cache.Text.Start || at >= end || !s.TextFile || !s.TextFile->IsOpen) return {};
    return {Base.TextBuffer.data() + (at - Base.Cache.Text.Start), size_t(end - at)};
  }
  void Skip(int32_t Count) { Base.State.TextPosition += Count; }
};

std::string tJamMessageBase::ReadLine(int32_t maxLen) {
  DirectText text{*this};
  return ReadWrappedLine(text, maxLen, LineOpen);
}

void tJamMessageBase::ReadLineOnto(std::string& Text, int32_t maxLen) {
  DirectText text{*this};
  AppendWrappedLine(text, maxLen, LineOpen, Text);
}
