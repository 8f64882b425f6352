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
    int r = SockRecv(SockHandle.Get(), Buf, BlockLen, 0);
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
  bool result = false;
  Debug('<', "RecvStrLn. DoPeek=" + BoolText(DoPeek));

  int LfPos = freadBuf.FindInBuffer('\n');
  Debug('<', "RecvStrLn. LfPos (01)=" + std::to_string(LfPos));
  // A buffer this full without a line feed holds the start of an over-long
  // line: hand it out as a piece. (A peek may have read on up to a line feed
  // behind such a start; that line is then whole and is taken as it is.)
  if (LfPos <= 0 && freadBuf.UsedBytes() >= kLongLineBytes) {
    LfPos = freadBuf.UsedBytes();
    // A CR at the cut may be the first half of a CR LF: it stays for the next piece.
    if (freadBuf.Data()[freadBuf.Start() + LfPos - 1] == '\r') --LfPos;
    End = LineEnd::Cut;
  }
  Debug('<', "RecvStrLn. LfPos (02)=" + std::to_string(LfPos));
  if (LfPos <= 0) {
    char block[kReadBufferSize];
    int Read = 0;
    // As much as the buffer can keep: one receive serves many short lines,
    // and nothing received is ever dropped.
    SockBlockRead(block, freadBuf.FreeBytes(), Read);
    if (Read > 0) {
      freadBuf.Put(block, Read);
      LfPos = freadBuf.FindInBuffer('\n');
    }
  }
  Debug('<', "RecvStrLn. LfPos (03)=" + std::to_string(LfPos));

  if (LfPos > 0) {
    char scratch[kReadBufferSize];
    int n = freadBuf.Get(scratch, LfPos,
                         DoPeek ? ReceiveBuffer::GetMode::Look : ReceiveBuffer::GetMode::Consume);
    if (End == LineEnd::Cut) {
      // Every byte of a piece is text: no line end removed.
      AssignLineText(S, scratch, n);
    } else {
      AssignLineText(S, scratch, n - 1);  // without the line feed
      // The CRs right before the line feed are the line end (CR LF, or the
      // CR CR LF of a sender that added one); a CR earlier on is text.
      while (!S.empty() && S.back() == '\r') S.pop_back();
      // An LF CR line end: swallow the CR that follows.
      char next;
      if (freadBuf.Get(&next, 1, ReceiveBuffer::GetMode::Look) == 1 && next == '\r')
        freadBuf.Get(&next, 1, ReceiveBuffer::GetMode::Consume);
    }
    result = true;
  }

  if (DebugLog) {
    Debug('<', "RecvStrLn. End (TxtStartPtr)=" + std::to_string(freadBuf.Start()));
    Debug('<', "RecvStrLn. End (BufUsed)=" + std::to_string(freadBuf.UsedBytes()));
    Debug('<', "RecvStrLn. End (TmpChar)=" + UpToZero(freadBuf.Data(), freadBuf.Capacity()));
    Debug(DoPeek ? '#' : '<', "RecvStrLn = \"" + S + "\"");
  }
  return result;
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
