// tPOP3client: the POP3 dialogue.
#include "mailgate/Pop3Client.h"

#include <charconv>
#include <cctype>
#include <cstring>
#include <vector>

#include "mailgate/Pop3Reply.h"
#include "net/SocketFunctions.h"
#include "platform/Clock.h"

namespace {

// Words separated by runs of blanks, tabs and ";".
std::vector<std::string> Words(const std::string& line) {
  // Runs of separators give no empty words, so "+OK  2 320" splits into "+OK", "2" and "320" and
  // the callers can rely on fixed positions. A blank line gives an empty list.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    size_t start = line.find_first_not_of(" \t;", i);
    if (start == std::string::npos) break;
    size_t end = line.find_first_of(" \t;", start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    i = end;
  }
  return words;
}

// A word that is a whole decimal number, else 0.
template <typename T>
T NumberWord(const std::vector<std::string>& words, size_t index) {
  // The whole word must be used up: "12a", "-5" and a number too large for T all give 0, which the
  // callers can't tell from a real zero.
  if (index >= words.size()) return 0;
  const std::string& w = words[index];
  T value = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
  if (ec != std::errc() || end != w.data() + w.size() || value < 0) return 0;
  return value;
}
// Only a is folded to upper case, so b must be passed in capitals.
bool SameWord(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}
}  // namespace

// The limits in these texts are fixed words; they do not follow a changed IdleLimitMs.
const char* RetrieveResultText(RetrieveResult r) {
  switch (r) {
    case RetrieveResult::Complete: return "complete";
    case RetrieveResult::Refused: return "refused by the server";
    case RetrieveResult::TimedOut: return "no data for 120 seconds";
    case RetrieveResult::Aborted: return "aborted by the operator";
    case RetrieveResult::ConnectionLost: return "connection lost";
    case RetrieveResult::TooLarge: return "larger than 5 MiB";
    case RetrieveResult::Endless: return "no end in sight";
  }
  return "unknown";
}

bool tPOP3client::ResponseOK(ResponseWait Wait) {
  if (Wait == ResponseWait::ForLine) WaitForLine();
  std::string S;
  // Peeking leaves the line in the input, so each caller has to take or flush it before the next
  // reply is judged. When no line came, S is empty and parses as a refusal.
  if (!RecvStrLn(S, InputMode::Peek)) S.clear();
  const Pop3Status status = ParsePop3Status(S);
  LastResponse = status.Text;
  return status.Positive;
}

bool SafeUniqueId(const std::string& uid) {
  if (uid.empty() || uid.size() > 70) return false;
  // Bytes above 0x7E fail whether char is signed or not: as negative values they fall below 0x21.
  for (char c : uid)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

void tPOP3client::Flush() {
  // A flush that succeeds does not reset Flooded, so an earlier failure still makes Login and Stat
  // answer false.
  if (!FlushInput()) Flooded = true;
}

bool tPOP3client::Login() {
  Flush();
  bool Failed = false;
  std::string S;
  if (!UserName.empty()) {
    SendStrLn("USER " + UserName);
    if (ResponseOK(ResponseWait::ForLine))
      RecvStrLn(S, InputMode::Take);
    else
      Failed = true;
  }
  if (!Password.empty()) {
    // The password never reaches the debug hook.
    SendStrLn("PASS " + Password, "PASS ****");
    if (ResponseOK(ResponseWait::ForLine))
      RecvStrLn(S, InputMode::Take);
    else
      Failed = true;
  }
  // Drops what is left of the replies, including a refusal that was only peeked at, so the next
  // command starts in step.
  Flush();
  return !Failed && !Flooded;
}

bool tPOP3client::Stat(int32_t& Count, int32_t& Size) {
  Count = 0;
  Size = 0;
  Flush();
  SendStrLn("STAT");
  bool ok = ResponseOK(ResponseWait::ForLine);
  if (ok) {
    auto words = Words(LastResponse);
    // Word 0 is the "+OK", so "+OK 2 320" gives Count 2 and Size 320. A total beyond int32_t reads
    // as 0 while Count stays right.
    Count = NumberWord<int32_t>(words, 1);
    Size = NumberWord<int32_t>(words, 2);
  }
  Flush();
  return ok && !Flooded;
}

bool tPOP3client::ListSize(int32_t MsgNum, int64_t& Size) {
  Size = 0;
  // Input left from before would otherwise be taken for the reply to this command.
  if (SockDataAvailable()) Flush();
  SendStrLn("LIST " + std::to_string(MsgNum));
  bool ok = ResponseOK(ResponseWait::ForLine);
  std::string S;
  RecvStrLn(S, InputMode::Take);
  // LastResponse still holds the status line just taken. In "+OK 2 200" word 1 repeats the message
  // number and word 2 is the size.
  if (ok) Size = NumberWord<int64_t>(Words(LastResponse), 2);
  return ok;
}

bool tPOP3client::Listing(const std::string& Command, std::vector<std::string>& Lines) {
  Lines.clear();
  if (SockDataAvailable()) Flush();
  SendStrLn(Command);
  const bool accepted = ResponseOK(ResponseWait::ForLine);
  std::string Line;
  RecvStrLn(Line, InputMode::Take);
  if (!accepted) return false;
  uint64_t idleEnd = MonotonicMilliseconds() + uint64_t(IdleLimitMs);
  Pop3MultiLine reply;
  // The test allows one read beyond the limit so that the end line can still come: with a limit of
  // 3, three lines and "." succeed, while a fourth text line ends the loop with false. Lines then
  // keeps what was read, so callers must go by the result.
  while (Lines.size() <= ListingLineLimit && ConnectionAlive()) {
    LineEnd end;
    if (!RecvStrLn(Line, InputMode::Take, end)) {
      if (MonotonicMilliseconds() >= idleEnd) return false;
      WaitForData(50);
      continue;
    }
    // Each line restarts the clock, so the limit bounds silence and not the length of the whole
    // listing.
    idleEnd = MonotonicMilliseconds() + uint64_t(IdleLimitMs);
    if (reply.Take(Line, end) == Pop3MultiLine::Step::End) return true;
    Lines.push_back(Line);
  }
  return false;
}

bool tPOP3client::ListSizes(std::map<int32_t, int64_t>& Sizes) {
  Sizes.clear();
  std::vector<std::string> lines;
  if (!Listing("LIST", lines)) return false;
  for (const std::string& l : lines) {
    auto words = Words(l);
    // Listing lines carry no "+OK", so the message number is word 0 here. Lines without a positive
    // number are skipped, and a repeated number keeps its last size.
    int32_t n = NumberWord<int32_t>(words, 0);
    if (n > 0) Sizes[n] = NumberWord<int64_t>(words, 1);
  }
  return true;
}

bool tPOP3client::UniqueIds(std::map<int32_t, std::string>& Ids) {
  Ids.clear();
  std::vector<std::string> lines;
  if (!Listing("UIDL", lines)) return false;
  for (const std::string& l : lines) {
    auto words = Words(l);
    int32_t n = NumberWord<int32_t>(words, 0);
    // A message whose id breaks the rules is left out of the map, so a missing entry does not mean
    // that the message is gone.
    if (n > 0 && words.size() >= 2 && SafeUniqueId(words[1])) Ids[n] = words[1];
  }
  return true;
}

RetrieveResult tPOP3client::Retrieve(int32_t MsgNum, MessageTextType& Buffer) {
  return ReceiveText("RETR " + std::to_string(MsgNum), Buffer);
}

RetrieveResult tPOP3client::RetrieveHeader(int32_t MsgNum, MessageTextType& Buffer) {
  return ReceiveText("TOP " + std::to_string(MsgNum) + " 0", Buffer);
}

RetrieveResult tPOP3client::ReceiveText(const std::string& Command, MessageTextType& Buffer) {
  Buffer.Clear();
  size_t Total = 0;
  LastRetrieveBytes = 0;
  // After DeleteAndRequest(5, 6) Requested is "RETR 6", and Retrieve(6) must neither send it again
  // nor flush, as waiting input may already be the message. A different command forgets the
  // request and flushes first.
  if (Requested == Command) {
    Requested.clear();  // sent already; its reply may be arriving
  } else {
    Requested.clear();
    if (SockDataAvailable()) Flush();
    SendStrLn(Command);
  }
  const bool accepted = ResponseOK(ResponseWait::ForLine);
  // The status line goes in either case, so the next reply is read in step.
  std::string Line;
  RecvStrLn(Line, InputMode::Take);
  if (!accepted) return RetrieveResult::Refused;

  uint64_t now = MonotonicMilliseconds();
  uint64_t idleEnd = now + uint64_t(IdleLimitMs);
  uint64_t pollEnd = now + uint64_t(AbortPollMs);
  // Storing: the text goes into Buffer. TooLarge: the message outgrew the
  // buffer; the lines are read on to the end line (keeping the dialogue in
  // step) and dropped.
  enum class TextState { Storing, TooLarge } state = TextState::Storing;
  bool peerGone = false;  // closed: the lines still buffered are taken, then it ends
  Pop3MultiLine reply;
  size_t wholeLines = 0;  // Total at the end of the last whole line
  char* text = Buffer.Data();

  for (;;) {
    now = MonotonicMilliseconds();
    if (now >= idleEnd) return RetrieveResult::TimedOut;
    // Runs by the clock and ahead of the read, so OnAbort is also asked while lines arrive without
    // a pause.
    if (now >= pollEnd) {
      pollEnd = now + uint64_t(AbortPollMs);
      if (OnAbort && OnAbort()) return RetrieveResult::Aborted;
      if (!ConnectionAlive()) peerGone = true;
    }
    LineEnd end;
    if (!RecvStrLn(Line, InputMode::Take, end)) {
      // Tested only when no line could be taken, so a message whose end line was already buffered
      // still completes after the server has closed.
      if (peerGone) return RetrieveResult::ConnectionLost;
      // Nothing complete yet: wait for the socket, at most 50 ms. A socket
      // that is readable but gives nothing has reached its end.
      if (SockHandle.Valid() && SockWaitReadable(SockHandle.Get(), 50) && !ConnectionAlive() &&
          freadBuf.FindInBuffer('\n') < 0)
        return RetrieveResult::ConnectionLost;
      continue;
    }
    idleEnd = MonotonicMilliseconds() + uint64_t(IdleLimitMs);
    if (reply.Take(Line, end) == Pop3MultiLine::Step::End) {
      Buffer.MarkWritten(Total);
      return state == TextState::TooLarge ? RetrieveResult::TooLarge : RetrieveResult::Complete;
    }
    // RecvStrLn hands over the line without its ending, so it is put back for the stored text. A
    // cut piece gets none, because its next piece must join it directly.
    if (end == LineEnd::LineFeed) Line += "\r\n";
    LastRetrieveBytes += Line.size();
    // Dropped lines count too, which bounds the reading on in the TooLarge state.
    if (LastRetrieveBytes > StreamLimitBytes) {
      Buffer.MarkWritten(Total);
      return RetrieveResult::Endless;
    }
    switch (state) {
      case TextState::TooLarge:
        break;
      case TextState::Storing:
        // Text that fills the buffer exactly still fits. With a limit of 100, whole lines up to 80
        // and a cut piece up to 95, a further piece of 10 clears bytes 80 to 94 and sets Total
        // back to 80.
        if (Total + Line.size() > kMessageTextLimit) {
          // Keep the whole lines that fit; a long line's first pieces go again.
          std::memset(text + wholeLines, 0, Total - wholeLines);
          Total = wholeLines;
          state = TextState::TooLarge;
          break;
        }
        std::memcpy(text + Total, Line.data(), Line.size());
        Total += Line.size();
        Buffer.MarkWritten(Total);
        // Moves only at a real line end, so it marks the point to fall back to when a long line
        // outgrows the buffer halfway.
        if (end == LineEnd::LineFeed) wholeLines = Total;
        break;
    }
  }
}

bool tPOP3client::TakeReply() {
  WaitForLine();
  std::string S;
  // No line in time counts as false, so false does not prove that the server refused the command.
  return RecvStrLn(S, InputMode::Take) && ParsePop3Status(S).Positive;
}

bool tPOP3client::Delete(int32_t MsgNum) {
  SendStrLn("DELE " + std::to_string(MsgNum));
  return TakeReply();
}

bool tPOP3client::CanPipeline() {
  std::vector<std::string> lines;
  if (!Listing("CAPA", lines)) return false;
  for (const std::string& l : lines) {
    auto words = Words(l);
    // Only the first word names the capability; any words behind it are parameters.
    if (!words.empty() && SameWord(words[0], "PIPELINING")) return true;
  }
  return false;
}

bool tPOP3client::DeleteAndRequest(int32_t MsgNum, int32_t NextNum) {
  // Set whatever becomes of the deletion, since the RETR goes out with it and its reply will come
  // even after a refused DELE.
  Requested = "RETR " + std::to_string(NextNum);
  const std::string both = "DELE " + std::to_string(MsgNum) + "\r\n" + Requested;
  SendStrLn(both, both);
  // Takes just the first reply, the one to DELE; the reply to RETR stays in the input for
  // ReceiveText.
  return TakeReply();
}

bool tPOP3client::Quit() {
  SendStrLn("QUIT");
  // The reply is left in the input, as no further command follows QUIT.
  return ResponseOK(ResponseWait::ForLine);
}
