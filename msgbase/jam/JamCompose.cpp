// Composing a JAM message: header setters, the text buffer (long texts go on
// in memory, and to a spill file only beyond the size of a mail), kludge
// lines turned into subfields.
#include <algorithm>
#include <cstring>

#include "msgbase/jam/JamMessageBase.h"
#include "msgbase/jam/JamText.h"
#include "platform/BaseFileCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"
#include "text/MessageSize.h"
#include "text/TextPrefix.h"
#include "text/TextTrim.h"

namespace {

constexpr size_t kMaxName = 65;
constexpr size_t kMaxSubject = 100;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

// The directory for spill files: $TMPDIR, else /tmp.
std::string SpillDirectory() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string("/tmp");
}

}  // namespace

void tJamMessageBase::SetFromName(const std::string& name) { State.FromName = name.substr(0, kMaxName); }
void tJamMessageBase::SetToName(const std::string& name) { State.ToName = name.substr(0, kMaxName); }
void tJamMessageBase::SetSubject(const std::string& subject) {
  State.Subject = subject.substr(0, kMaxSubject);
}
void tJamMessageBase::SetDateText(const std::string& date) { State.DateText = date.substr(0, 8); }
void tJamMessageBase::SetTimeText(const std::string& time) { State.TimeText = time.substr(0, 5); }

void tJamMessageBase::SetAttribute(uint32_t bit, bool on) {
  uint32_t attribute = Header().Attribute.Get();
  Header().Attribute = on ? (attribute | bit) : (attribute & ~bit);
}

void tJamMessageBase::NewMessage() {
  DiscardSpillFile();
  State.TextPosition = 0;
  State.ComposedOut = 0;
  Cache.Forget();  // TextBuffer holds the composition from here on
  FixedHeader = JamMessageHeader{};
  Subfields.fill(0);
  LoadedHeaderOffset = -1;
  Header().SubfieldLen = 0;
  Header().MsgIdCrc = kJamNoCrc;
  Header().ReplyCrc = kJamNoCrc;
  Header().PasswordCrc = kJamNoCrc;
  State.FromName.clear();
  State.ToName.clear();
  State.Subject.clear();
  State.DestAddress = NetAddress{};
  State.OrigAddress = NetAddress{};
  State.KludgeText.clear();
  State.DateText = TodayText();
  State.TimeText = NowText(WithSeconds::No, WithHundredths::No);
  LineOpen = false;
}

void tJamMessageBase::AddChar(char c) {
  if (c == kCarriageReturn) {
    LineOpen = false;
  } else if (c != kLineFeed) {
    LineOpen = true;
  }
  if (State.TextPosition == INT32_MAX) return;  // TxtLen cannot describe more
  if (State.TextPosition - State.ComposedOut >= kJamTextSpillAt) {
    if (SpillText() != 0) return;
  }
  TextBuffer[size_t(State.TextPosition - State.ComposedOut)] = c;
  ++State.TextPosition;
}

// AddChar for every character, a run at a time: the text buffer takes what
// fits, the spill step makes room, and LineOpen ends as the last character
// that is not a line feed leaves it.
void tJamMessageBase::AddText(const std::string& text) {
  // LineOpen as AddChar leaves it after text[from..to): by the last character
  // that is not a line feed.
  auto lineOpenAfter = [&](size_t from, size_t to) {
    for (size_t i = to; i > from; --i) {
      char c = text[i - 1];
      if (c == kLineFeed) continue;
      LineOpen = c != kCarriageReturn;
      return;
    }
  };
  size_t at = 0;
  while (at < text.size()) {
    if (State.TextPosition == INT32_MAX) break;  // TxtLen cannot describe more
    if (State.TextPosition - State.ComposedOut >= kJamTextSpillAt && SpillText() != 0) break;
    size_t room = size_t(kJamTextSpillAt - (State.TextPosition - State.ComposedOut));
    size_t run = std::min({room, text.size() - at, size_t(INT32_MAX - State.TextPosition)});
    std::memcpy(TextBuffer.data() + (State.TextPosition - State.ComposedOut), text.data() + at, run);
    lineOpenAfter(at, at + run);
    State.TextPosition += int32_t(run);
    at += run;
  }
  // Characters that could not be stored still count for LineOpen.
  lineOpenAfter(at, text.size());
}

// Moves the waiting characters of the text buffer on: into memory while the
// text fits (any mail does), into a spill file beyond. A text that cannot be
// spilled would be cut without notice, so a failure keeps the character out
// and leaves the error for WriteMessage.
int32_t tJamMessageBase::SpillText() {
  int32_t waiting = State.TextPosition - State.ComposedOut;
  // Kept in memory up to a message buffer's size, so no mail needs a spill file.
  if (!State.SpillFile && ComposedText.size() + size_t(waiting) <= kMessageTextBytes) {
    ComposedText.append(TextBuffer.data(), size_t(waiting));
    State.ComposedOut += waiting;
    return 0;
  }
  if (!State.SpillFile) {
    std::string name = SpillDirectory() + "/jamXXXXXX";
    std::string pattern = name + ".spl";
    SpillError = MakeUniqueFile(pattern, 4);
    if (SpillError != 0) return SpillError;
    State.SpillFile = std::make_unique<tFile>();
    State.SpillFile->FileMode = kModeExclusiveReadWrite;
    State.SpillFile->Assign(pattern);
    if (!State.SpillFile->Open(1)) {
      SpillError = State.SpillFile->IOResult();
      RemoveFile(pattern);
      State.SpillFile.reset();
      return SpillError;
    }
  }
  tFile& F = *State.SpillFile;
  F.Seek(F.FileSize());
  if (!ComposedText.empty()) {
    // The text outgrew memory: what was kept goes first.
    F.BlockWrite(ComposedText.data(), int32_t(ComposedText.size()));
    ComposedText.clear();
    ComposedText.shrink_to_fit();
  }
  F.BlockWrite(TextBuffer.data(), waiting);
  int32_t error = F.IOResult();
  if (error != 0) {
    SpillError = error;
    return error;
  }
  State.ComposedOut = int32_t(F.FileSize());
  return 0;
}

void tJamMessageBase::DiscardSpillFile() {
  if (State.SpillFile) State.SpillFile->Erase();
  State.SpillFile.reset();
  ComposedText.clear();
  if (ComposedText.capacity() > kMessageTextBytes / 8) ComposedText.shrink_to_fit();
  SpillError = 0;
}

void tJamMessageBase::AddSubfield(uint16_t loId, const std::string& text) {
  uint32_t length = Header().SubfieldLen.Get();
  if (length + 8 + text.size() >= uint32_t(kJamMaxSubfields)) return;
  JamSubfieldHeader sub;
  sub.LoId = loId;
  sub.HiId = 0;
  sub.DatLen = uint32_t(text.size());
  std::memcpy(Subfields.data() + length, &sub, sizeof sub);
  std::memcpy(Subfields.data() + length + sizeof sub, text.data(), text.size());
  Header().SubfieldLen = uint32_t(length + sizeof sub + text.size());
}

void tJamMessageBase::AddKludgeLine(const std::string& kludge) {
  std::string line = kludge;
  if (!line.empty() && line[0] == 1) line.erase(0, 1);
  auto after = [&](size_t position) { return line.size() > position ? line.substr(position) : std::string(); };
  if (StartsWith(line, "PID")) {
    AddSubfield(kJamSubPid, CleanKludgeText(after(3)).substr(0, 40));
  } else if (StartsWith(line, "MSGID")) {
    std::string text = CleanKludgeText(after(5)).substr(0, 100);
    AddSubfield(kJamSubMsgId, text);
    Header().MsgIdCrc = LowerNameCrc(text);
  } else if (StartsWith(line, "INTL") || StartsWith(line, "TOPT") || StartsWith(line, "FMPT")) {
    // The addresses are in the address subfields already.
  } else if (StartsWith(line, "REPLY")) {
    std::string text = CleanKludgeText(after(7)).substr(0, 100);
    AddSubfield(kJamSubReplyId, text);
    Header().ReplyCrc = LowerNameCrc(text);
  } else if (StartsWith(line, "PATH")) {
    AddSubfield(kJamSubPath, CleanKludgeText(after(4)));
  } else {
    AddSubfield(kJamSubFtsKludge, TrimBoth(line, ' '));
  }
}
