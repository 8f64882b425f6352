// tTcpClient: the one connection class of the suite. It owns one TCP stream
// socket, a 4096-byte read buffer and a debug hook, and offers line input
// that never blocks: every read asks first whether data is there and
// otherwise returns at once, so callers poll in short loops. It serves as an
// outgoing connection (ConnectToServer) and as the holder of a socket that a
// server accepted (stored in SockHandle without connecting).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/ByteSource.h"
#include "net/LineRules.h"
#include "net/ReceiveBuffer.h"
#include "net/SocketHandle.h"

// Whether an input call consumes what it returns or leaves it for the next call.
enum class InputMode { Take, Peek };


class tTcpClient {
 public:
  // Receives debug lines: a one-character kind and the text.
  using DebugProc = std::function<void(char Kind, const std::string& Line)>;
  // Receives the dialogue: every line sent ('>', a secret as its debug text)
  // and every line taken ('<'), without line ends.
  using TraceProc = std::function<void(char Direction, const std::string& Line)>;

  static constexpr int kReadBufferSize = 4096;
  // From this many buffered bytes on, everything buffered is taken as one line.
  static constexpr int kLongLineBytes = int(kReplyLineRules.CutFrom);
  static_assert(kReplyLineRules.PieceBytes == size_t(kReadBufferSize));
  // FlushInput gives up on a peer that never pauses after this many bytes
  // or milliseconds, whichever comes first.
  static constexpr int kFlushByteLimit = 1 << 20;
  static constexpr int kFlushTimeLimitMs = 30000;
  // Most bytes one RecvString hands out.
  static constexpr int kStringReadBlock = 200;

  tTcpClient();
  // Destroy. Closes a socket still held (as every handle does); owners that
  // want the orderly shutdown call Disconnect first.
  virtual ~tTcpClient();
  tTcpClient(const tTcpClient&) = delete;
  tTcpClient& operator=(const tTcpClient&) = delete;

  // True when connected; otherwise ErrorStr says why.
  bool ConnectToServer(const std::string& Host, int Port, std::string& ErrorStr);
  void Disconnect();
  bool ConnectionAlive();
  bool SockDataAvailable();
  void Delay(int Milliseconds);
  // Sleeps at most Milliseconds, waking as soon as the socket has data.
  void WaitForData(int Milliseconds);

  // One line without its line end, under the rules in Lines (see
  // net/LineRules.h); true when a line was taken (an empty line counts).
  // With the reply rules the line end is the LF and the CRs right before it
  // (CR LF, also CR CR LF); a CR anywhere else is part of the line, and a
  // zero byte comes back as a blank. A read is made only when no line is
  // buffered, and takes what the buffer has room for. A peek consumes nothing.
  bool RecvStrLn(std::string& S, InputMode Mode);
  bool RecvStrLn(std::string& S, InputMode Mode, LineEnd& End);
  // Whatever text is at hand (at most 200 bytes); true when S is not empty.
  bool RecvString(std::string& S, InputMode Mode);
  void SockBlockRead(char* Buf, int BlockLen, int& Read);
  // Waits (about 60 s at most) until a complete line is buffered, without taking it.
  void WaitForLine();
  // Discards incoming data until the connection has been quiet for a while.
  // False when the peer kept sending past kFlushByteLimit or
  // kFlushTimeLimitMs: the flush was given up, the input is not quiet.
  bool FlushInput();
  int FlushByteLimit = kFlushByteLimit;
  int FlushTimeLimitMs = kFlushTimeLimitMs;
  void RecvBuf(char* Buf, int Len, int& Received);

  // Sends Line and CR LF, cut to 255 characters in all.
  void SendStrLn(const std::string& Line);
  // The same, but the debug hook sees DebugText instead of the line (for secrets).
  void SendStrLn(const std::string& Line, const std::string& DebugText);
  void SendBuf(const char* Buf, int Len, int& Sent);

  ReceiveBuffer freadBuf{kReadBufferSize};  // bytes received, not yet handed out
  SocketHandle SockHandle;                  // the socket; none when not valid
  LineRules Lines = kReplyLineRules;        // how RecvStrLn splits the input into lines
  // Where input comes from: the socket in SockHandle unless replaced.
  std::unique_ptr<ByteSource> Source = std::make_unique<SocketByteSource>(SockHandle);
  DebugProc DebugLog;                       // empty: debug lines go nowhere
  TraceProc Trace;                          // empty: no protocol trace
  std::unique_ptr<sockaddr_in> PeerAddr;    // made by ConnectToServer, released by Disconnect
  bool ShutdownOnClose = true;              // Disconnect shuts down and closes only when true
  bool Alive = true;                        // false once a connect failed or the peer went

 protected:
  // One read from Source into freadBuf (what it has room for); the bytes read.
  int ReadIntoBuffer();
  void Debug(char Kind, const std::string& Line) const {
    if (DebugLog) DebugLog(Kind, Line);
  }
};

// "Yes" or "No " (with a blank) as the debug lines write Booleans.
std::string BoolText(bool b);
// An IPv4 address (network byte order) as dotted decimal, bytes in memory order.
std::string IpToText(uint32_t Address);
