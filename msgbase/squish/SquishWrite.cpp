// Composing a Squish message and storing it: the header setters, the text
// buffer and the control information, the frame it goes into (a free one
// that fits, or a new one at the end) and the message limit.
//
// Under the lock the whole frame (header, message header, text) is written
// before anything points to it; the index entry and the base header follow
// on unlock. A writer killed on the way leaves at worst a frame nobody
// points to, which the next writer puts its own message over.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "msgbase/squish/SquishDates.h"
#include "msgbase/squish/SquishMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/SystemLog.h"

namespace {

template <size_t N>
void SetZeroText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A kludge the control information can hold: one that neither holds the
// byte that introduces the next one nor the zero that ends them all.
bool FitsTheControl(std::string_view kludge) {
  return kludge.find_first_of(std::string_view("\x01\0\r\n", 4)) == std::string_view::npos;
}

// Moves the byte-1 lines that open the text into the control information,
// where the Squish tools keep them; the first line that is no kludge (or
// that the control information cannot hold) and everything after it stay.
void MoveLeadingKludges(std::string& text, std::string& control) {
  size_t at = 0;
  while (at < text.size() && text[at] == '\x01') {
    size_t end = text.find('\r', at);
    size_t lineEnd = end == std::string::npos ? text.size() : end;
    std::string_view kludge(text.data() + at + 1, lineEnd - at - 1);
    if (!FitsTheControl(kludge)) break;
    if (!kludge.empty()) control.append(1, '\x01').append(kludge);
    at = end == std::string::npos ? text.size() : end + 1;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  text.erase(0, at);
}

}  // namespace

void tSquishMessageBase::SetFromName(const std::string& name) { SetZeroText(State.Message.From, name); }
void tSquishMessageBase::SetToName(const std::string& name) { SetZeroText(State.Message.To, name); }
void tSquishMessageBase::SetSubject(const std::string& subject) { SetZeroText(State.Message.Subject, subject); }

void tSquishMessageBase::SetAttribute(uint32_t bit, bool on) {
  uint32_t attribute = State.Message.Attribute.Get();
  State.Message.Attribute = on ? (attribute | bit) : (attribute & ~bit);
}

void tSquishMessageBase::NewMessage() {
  State.Message = SquishMessageHeader{};
  State.Frame = SquishFrameHeader{};
  State.FrameOffset = 0;
  State.Text.clear();
  State.Control.clear();
  State.TextLength = 0;
  State.TextPosition = 0;
  State.TextCutLogged = false;
  State.DateText = TodayText();
  State.TimeText = NowText(WithSeconds::No, WithHundredths::No);
  LineOpen = false;
}

// Text and control information share the buffer; one byte of it is kept for
// the zero that ends the text, and one for the zero after the control
// information.
bool tSquishMessageBase::RoomForText(size_t more) {
  size_t used = State.Text.size() + State.Control.size() + (State.Control.empty() ? 0 : 1);
  if (used + more < size_t(kSquishTextBufferSize)) return true;
  if (!State.TextCutLogged) {
    LogEntry('!', "Squish message text cut to " + std::to_string(kSquishTextBufferSize - 1) + " characters in " +
                      State.BasePath);
    State.TextCutLogged = true;
  }
  return false;
}

void tSquishMessageBase::AddChar(char c) {
  if (RoomForText(1)) State.Text.push_back(c);
}

// A kludge line goes into the control information without its byte 1 and
// line end; one the control information cannot hold stays a text line.
void tSquishMessageBase::AddKludgeLine(const std::string& line) {
  std::string_view kludge(line);
  if (!kludge.empty() && kludge.front() == '\x01') kludge.remove_prefix(1);
  while (!kludge.empty() && (kludge.back() == '\r' || kludge.back() == '\n')) kludge.remove_suffix(1);
  if (!FitsTheControl(kludge)) {
    AddLine(line);
    return;
  }
  if (kludge.empty() || !RoomForText(kludge.size() + (State.Control.empty() ? 2 : 1))) return;
  State.Control.append(1, '\x01').append(kludge);
}

int32_t tSquishMessageBase::WriteMessage() {
  if (!IsOpen()) return kErrInvalidHandle;
  SquishMessageHeader stored = State.Message;
  stored.DateWritten = SquishStamp(State.DateText, State.TimeText);
  stored.DateArrived = SwapStampHalves(CurrentPacked());
  std::string ftsc = SquishFtscDate(State.DateText, State.TimeText);
  std::memset(stored.FtscDate, 0, sizeof stored.FtscDate);
  std::memcpy(stored.FtscDate, ftsc.data(), std::min(ftsc.size(), sizeof stored.FtscDate - 1));
  std::string text = State.Text;
  std::string control = State.Control;
  MoveLeadingKludges(text, control);
  text.push_back('\0');
  if (!control.empty()) control.push_back('\0');
  stored.Attribute = stored.Attribute.Get() | kSquishAttrUid;

  const bool took = !State.Locked;
  if (took && !LockBase()) return kErrBaseLocked;
  SquishBaseHeader& h = State.Header;
  int32_t error = 0;
  const uint32_t needed = uint32_t(kSquishMessageHeaderSize + control.size() + text.size());
  if (h.Uid.Get() >= uint32_t(INT32_MAX)) error = kErrSquishNumbersUsed;

  uint32_t offset = 0, frameLength = needed;
  if (error == 0 && !TakeFreeFrame(needed, offset, frameLength)) {
    offset = h.EndFrame.Get();
    frameLength = needed;
    uint64_t end = uint64_t(offset) + uint64_t(State.FrameHeaderSize) + needed;
    if (end > uint64_t(INT32_MAX)) error = kErrShortWrite;  // the file cannot grow further
    else h.EndFrame = uint32_t(end);
  }

  SquishFrameHeader frame{};
  if (error == 0) {
    frame.Id = kSquishFrameId;
    frame.PrevFrame = State.Index.empty() ? 0 : State.Index.back().FrameOffset.Get();
    frame.FrameLength = frameLength;
    frame.MsgLength = needed;
    frame.ControlLength = uint32_t(control.size());
    frame.FrameType = kSquishFrameMessage;
    stored.MsgNumber = h.Uid.Get();
    std::vector<uint8_t> bytes(size_t(State.FrameHeaderSize) + sizeof stored + control.size() + text.size(), 0);
    uint8_t* at = bytes.data();
    std::memcpy(at, &frame, std::min(size_t(State.FrameHeaderSize), sizeof frame));
    at += State.FrameHeaderSize;
    std::memcpy(at, &stored, sizeof stored);
    at += sizeof stored;
    std::memcpy(at, control.data(), control.size());
    std::memcpy(at + control.size(), text.data(), text.size());
    tFile& F = *State.DataFile;
    F.Seek(offset);
    SharedWrite(F, bytes.data(), int32_t(bytes.size()));
    error = GetFileError(&F);
  }

  if (error == 0) {
    if (State.Index.empty()) h.BeginFrame = offset;
    else WriteFrameLink(State.Index.back().FrameOffset.Get(), true, offset);
    h.LastFrame = offset;
    SquishIndexEntry entry;
    entry.FrameOffset = offset;
    entry.MsgNumber = h.Uid.Get();
    entry.Hash = SquishIndexHash(stored);
    State.Index.push_back(entry);
    State.HighestIndexedFrame = std::max(State.HighestIndexedFrame, offset);
    h.Uid = h.Uid.Get() + 1;
    h.NumMsg = uint32_t(State.Index.size());
    h.HighMsg = h.NumMsg.Get();
    State.Cursor = int32_t(State.Index.size());
    State.Message = stored;
    State.Frame = frame;
    State.FrameOffset = offset;

    // The message limit removes the oldest messages beyond the first SkipMsg.
    const uint32_t maxMsg = h.MaxMsg.Get(), skip = h.SkipMsg.Get();
    while (error == 0 && maxMsg > 0 && skip < maxMsg && State.Index.size() > maxMsg) {
      error = RemoveAt(size_t(skip));
    }
  }
  if (took && !UnlockBase() && error == 0) error = LastError != 0 ? LastError : kErrShortWrite;
  return error;
}
