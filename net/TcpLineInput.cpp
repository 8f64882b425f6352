// tTcpClient line input: lines, text blocks, the waits for a line and the
// flush of unwanted input. Nothing here blocks; waits are bounded polls.
#include <algorithm>
#include <cstring>

#include "net/SocketFunctions.h"
#include "net/TcpClient.h"
#include "platform/Clock.h"

namespace {
// The text of bytes up to their first zero byte.
std::string UpToZero(const char* bytes, int count) {
  const void* zero = std::memchr(bytes, 0, size_t(count));
  return std::string(bytes, zero ? size_t(static_cast<const char*>(zero) - bytes) : size_t(count));
}

// The debug form of a line's position: its 1-based line-feed position
// (a piece: its length), or -1 when there is none.
std::string LfPosText(const std::optional<FoundLine>& found) {
  return found ? std::to_string(found->Length) : "-1";
}

// Line text as received, a zero byte (which would end a C string further
// on) taken as a blank so that nothing after it is lost.
void AssignLineText(std::string& S, const char* bytes, int count) {
  S.assign(bytes, size_t(count));
  for (size_t at = S.find('\0'); at != std::string::npos; at = S.find('\0', at + 1)) S[at] = ' ';
}
}  // namespace

void tTcpClient::SockBlockRead(char* Buf, int BlockLen, int& Read) {
  Debug('^', "SockBlockRead(BlockLen=" + std::to_string(BlockLen) + "); (begin)");
  bool available = SockDataAvailable();
  Debug('^', "SockDataAvailable = " + BoolText(available));
  Read = 0;
  if (available) {
    int r = Source->Receive(Buf, BlockLen);
    if (r > 0) Read = r;
    Debug('^', "SockBlockRead (errno=" + std::to_string(SockErrorNo()) + ")");
    Debug('^', "SockBlockRead(BlockLen=" + std::to_string(BlockLen) + "); ( end ), read=" +
                   std::to_string(Read) + " bytes");
  }
}

bool tTcpClient::RecvStrLn(std::string& S, InputMode Mode) {
  LineEnd end;
  return RecvStrLn(S, Mode, end);
}

bool tTcpClient::RecvStrLn(std::string& S, InputMode Mode, LineEnd& End) {
  const bool DoPeek = Mode == InputMode::Peek;
  S.clear();
  End = LineEnd::LineFeed;
  if (DebugLog) Debug('<', "RecvStrLn. DoPeek=" + BoolText(DoPeek));

  // 1. A line already buffered, or an open line long enough to be cut.
  std::optional<FoundLine> found = FindLine(freadBuf.Unread(), Lines);
  if (DebugLog) {
    Debug('<', "RecvStrLn. LfPos (01)=" + LfPosText(found));
    Debug('<', "RecvStrLn. LfPos (02)=" + LfPosText(found));
  }
  // 2. Otherwise one read, of as much as the buffer has room for (one read
  //    serves many short lines, and nothing received is dropped). Only a
  //    line feed completes a line now; a cut waits for the next call.
  if (!found && ReadIntoBuffer() > 0) found = FindLine(freadBuf.Unread(), Lines, OpenLine::Wait);
  if (DebugLog) Debug('<', "RecvStrLn. LfPos (03)=" + LfPosText(found));

  // 3. The line's text, and the line used up unless peeking.
  if (found) {
    LineText(S, freadBuf.Unread(), *found, Lines);
    End = found->End;
    if (!DoPeek) freadBuf.Skip(int(found->Consumed));
    if (!DoPeek && Trace) Trace('<', S);
  }

  if (DebugLog) {
    Debug('<', "RecvStrLn. End (TxtStartPtr)=" + std::to_string(freadBuf.Start()));
    Debug('<', "RecvStrLn. End (BufUsed)=" + std::to_string(freadBuf.UsedBytes()));
    Debug('<', "RecvStrLn. End (TmpChar)=" + UpToZero(freadBuf.Data(), freadBuf.Capacity()));
    Debug(DoPeek ? '#' : '<', "RecvStrLn = \"" + S + "\"");
  }
  return found.has_value();
}

int tTcpClient::ReadIntoBuffer() {
  char block[kReadBufferSize];
  int Read = 0;
  SockBlockRead(block, freadBuf.FreeBytes(), Read);
  if (Read > 0) freadBuf.Put(block, Read);
  return Read;
}

bool tTcpClient::RecvString(std::string& S, InputMode Mode) {
  const bool DoPeek = Mode == InputMode::Peek;
  Debug('<', "RecvString. DoPeek=" + BoolText(DoPeek));
  char block[kStringReadBlock];
  if (freadBuf.UsedBytes() > 0) {
    Debug('<', "RecvString. using freadBuf");
    int n = freadBuf.Get(block, kStringReadBlock,
                         DoPeek ? ReceiveBuffer::GetMode::Look : ReceiveBuffer::GetMode::Consume);
    AssignLineText(S, block, n);
  } else {
    int Read = 0;
    SockBlockRead(block, kStringReadBlock, Read);
    AssignLineText(S, block, Read);
  }
  if (!DoPeek) Debug('<', S.substr(0, 255));
  return !S.empty();
}

bool tTcpClient::FlushInput() {
  freadBuf.Clear();
  std::string S;
  const uint64_t deadline = MonotonicMilliseconds() + uint64_t(FlushTimeLimitMs);
  int64_t discarded = 0;
  int Budget = RecvString(S, InputMode::Take) ? 80 : 40;
  discarded += int64_t(S.size());
  while (ConnectionAlive() && Budget >= 0) {
    if (!RecvString(S, InputMode::Take)) {
      --Budget;
      WaitForData(10);
      continue;
    }
    // The budget falls only while the line is quiet: a peer that never
    // pauses would keep the flush going for ever.
    discarded += int64_t(S.size());
    if (discarded > FlushByteLimit || MonotonicMilliseconds() >= deadline) return false;
  }
  return true;
}

void tTcpClient::WaitForLine() {
  // About 60 s in all, measured on the clock so early wake-ups do not shorten it.
  const uint64_t deadline = MonotonicMilliseconds() + 60000;
  std::string S;
  for (;;) {
    // A line at hand ends the wait before the connection is asked about:
    // a reply that came in one piece costs no look at the socket.
    bool lineBuffered = RecvStrLn(S, InputMode::Peek);
    if (!lineBuffered) S.clear();
    if (!S.empty() || MonotonicMilliseconds() >= deadline || !ConnectionAlive()) break;
    // A buffered empty line is no answer, and nothing more is read while it
    // waits, so the socket may stay readable: pause the full 10 ms then.
    if (lineBuffered)
      Delay(10);
    else
      WaitForData(10);
  }
}
