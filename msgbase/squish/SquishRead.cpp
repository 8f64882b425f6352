// Reading a Squish base: the cursor over the index, the current message's
// header and text, and the search for messages addressed to a user.
//
// Everything a frame claims is checked before it is used: the frame id, that
// it is a message frame, that its message header names the number its index
// entry does (a frame another writer has just reused is not that message),
// and that its control information and text lie inside the frame and the
// file. The control information is delivered first, one kludge line (byte 1,
// the kludge, a carriage return) per kludge, then the text.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "msgbase/squish/SquishDates.h"
#include "msgbase/squish/SquishMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"

namespace {

template <size_t N>
std::string ZeroText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The kludge lines of a frame's control information: each kludge starts at
// a byte 1 and ends at the next one; the zero that ends the control
// information ends them all, and line ends some writers put between kludges
// are dropped.
std::string KludgeLines(std::string_view control) {
  control = control.substr(0, control.find('\0'));
  std::string lines;
  size_t at = 0;
  while (at < control.size()) {
    size_t next = control.find('\x01', at + 1);
    if (next == std::string_view::npos) next = control.size();
    std::string kludge;
    for (char c : control.substr(at, next - at)) {
      if (c != '\x01' && c != '\r' && c != '\n') kludge.push_back(c);
    }
    if (!kludge.empty()) lines.append(1, '\x01').append(kludge).append(1, '\r');
    at = next;
  }
  return lines;
}

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

std::string tSquishMessageBase::GetFromName() { return ZeroText(State.Message.From); }
std::string tSquishMessageBase::GetToName() { return ZeroText(State.Message.To); }
std::string tSquishMessageBase::GetSubject() { return ZeroText(State.Message.Subject); }

int32_t tSquishMessageBase::GetMessageNumber() {
  if (State.Cursor < 1 || State.Cursor > int32_t(State.Index.size())) return -1;
  return int32_t(State.Index[size_t(State.Cursor - 1)].MsgNumber.Get());
}

// Uid - 1, or the newest indexed number when a writer died between writing
// the index and the header.
int32_t tSquishMessageBase::GetHighestNumber() {
  int64_t highest = int64_t(State.Header.Uid.Get()) - 1;
  if (!State.Index.empty()) highest = std::max<int64_t>(highest, State.Index.back().MsgNumber.Get());
  return int32_t(std::clamp<int64_t>(highest, 0, INT32_MAX));
}

void tSquishMessageBase::SeekFrom(int32_t msgNum) {
  if (!State.Locked && IsOpen()) {
    int32_t error = Reload();
    if (error != 0) {
      LastError = error;
      State.Index.clear();
    }
  }
  State.Cursor = 1;
  while (State.Cursor <= int32_t(State.Index.size()) &&
         int64_t(State.Index[size_t(State.Cursor - 1)].MsgNumber.Get()) < int64_t(msgNum)) {
    ++State.Cursor;
  }
}

// The cursor goes to the index entry of that number (past the end when there
// is none), without reading anything.
void tSquishMessageBase::SetPosition(int32_t msgNum) {
  auto at = std::find_if(State.Index.begin(), State.Index.end(),
                         [msgNum](const SquishIndexEntry& e) { return int64_t(e.MsgNumber.Get()) == msgNum; });
  State.Cursor = int32_t(at - State.Index.begin()) + 1;
}

void tSquishMessageBase::SeekNext() {
  State.Cursor = std::min(std::max(State.Cursor, int32_t(0)) + 1, int32_t(State.Index.size()) + 1);
}

void tSquishMessageBase::SeekPrevious() {
  State.Cursor = std::max(std::min(State.Cursor, int32_t(State.Index.size()) + 1) - 1, int32_t(0));
}

void tSquishMessageBase::ReadHeader() {
  LastError = 0;
  LineOpen = false;
  State.Message = SquishMessageHeader{};
  State.Frame = SquishFrameHeader{};
  State.FrameOffset = 0;
  State.DateText.clear();
  State.TimeText.clear();
  State.TextLength = 0;
  State.TextPosition = 0;
  if (!Found() || !IsOpen()) return;
  const SquishIndexEntry& entry = State.Index[size_t(State.Cursor - 1)];
  const uint32_t offset = entry.FrameOffset.Get();
  SquishFrameHeader frame;
  if (!ReadFrameHeader(offset, frame) || frame.FrameType.Get() != kSquishFrameMessage) {
    if (LastError == 0) LastError = kErrSquishDamaged;
    return;
  }
  SquishMessageHeader message{};
  tFile& F = *State.DataFile;
  F.Seek(int64_t(offset) + State.FrameHeaderSize);
  int32_t got = 0;
  SharedRead(F, &message, int32_t(sizeof message), got);
  int32_t error = GetFileError(&F);
  if (error != 0 && error != kErrReadNothing) {
    LastError = error;
    return;
  }
  // Only a header that says its number is valid is held to it.
  bool stamped = (message.Attribute.Get() & kSquishAttrUid) != 0;
  if (got != int32_t(sizeof message) || (stamped && message.MsgNumber.Get() != entry.MsgNumber.Get())) {
    LastError = kErrSquishDamaged;
    return;
  }
  State.Message = message;
  State.Frame = frame;
  State.FrameOffset = offset;
  SquishDateTexts(message.DateWritten.Get(), State.DateText, State.TimeText);
}

void tSquishMessageBase::StartText() {
  LineOpen = false;
  State.Text.clear();
  State.TextLength = 0;
  State.TextPosition = 0;
  if (State.FrameOffset == 0 || !IsOpen()) return;
  // Control information and text are what the message holds after its
  // header, never more than its frame, the buffer or the file.
  const SquishFrameHeader& frame = State.Frame;
  int64_t messageLength = std::min<int64_t>(frame.MsgLength.Get(), frame.FrameLength.Get());
  int64_t available = messageLength - kSquishMessageHeaderSize;
  if (available <= 0) return;
  int64_t control = std::min<int64_t>(frame.ControlLength.Get(), available);
  int64_t start = int64_t(State.FrameOffset) + State.FrameHeaderSize + kSquishMessageHeaderSize;
  int64_t fileSize = State.DataFile->FileSize();
  GetFileError(State.DataFile.get());
  int64_t length = std::min<int64_t>({available, int64_t(kSquishTextBufferSize), std::max<int64_t>(fileSize - start, 0)});
  if (length <= 0) return;
  std::string raw(size_t(length), '\0');
  tFile& F = *State.DataFile;
  F.Seek(start);
  int32_t got = 0;
  SharedRead(F, raw.data(), int32_t(length), got);
  int32_t error = GetFileError(&F);
  if (error != 0 && error != kErrReadNothing) LastError = error;
  raw.resize(size_t(std::max(got, int32_t(0))));
  size_t controlBytes = std::min(size_t(control), raw.size());
  State.Text = KludgeLines(std::string_view(raw).substr(0, controlBytes));
  State.Text.append(raw, controlBytes, std::string::npos);
  State.TextLength = int32_t(State.Text.size());
}

bool tSquishMessageBase::TextEnded() {
  int32_t position = State.TextPosition;
  return position < 0 || position >= State.TextLength || State.Text[size_t(position)] == '\0';
}

char tSquishMessageBase::NextTextChar() {
  if (TextEnded()) return '\0';
  return State.Text[size_t(State.TextPosition++)];
}

void tSquishMessageBase::FindToUserFirst(const std::string& name, const std::string& handle) {
  State.SearchName = UpperCase437(name.substr(0, kMaxSearchName));
  State.SearchHandle = UpperCase437(handle.substr(0, kMaxSearchName));
  State.SearchNameHash = SquishHash(State.SearchName);
  State.SearchHandleHash = SquishHash(State.SearchHandle);
  if (!State.Locked && IsOpen() && Reload() != 0) State.Index.clear();
  State.Cursor = 0;
  FindToUserNext();
}

void tSquishMessageBase::FindToUserNext() {
  const std::string& name = State.SearchName;
  const std::string& handle = State.SearchHandle;
  // The hash lower-cases A-Z only: a name with other letters may be stored
  // in another case under another hash, so its messages are looked at
  // whatever their hash.
  const bool nameHashed = IsAscii(name), handleHashed = IsAscii(handle);
  while (State.Cursor < int32_t(State.Index.size())) {
    ++State.Cursor;
    uint32_t hash = State.Index[size_t(State.Cursor - 1)].Hash.Get() & ~kSquishHashRead;
    bool hashMatches = (!name.empty() && (!nameHashed || hash == State.SearchNameHash)) ||
                       (!handle.empty() && (!handleHashed || hash == State.SearchHandleHash));
    if (!hashMatches) continue;
    ReadHeader();
    if (LastError != 0 || IsReceived()) continue;
    std::string receiver = UpperCase437(GetToName());
    if ((!name.empty() && receiver == name) || (!handle.empty() && receiver == handle)) return;
  }
  State.Cursor = int32_t(State.Index.size()) + 1;
}
