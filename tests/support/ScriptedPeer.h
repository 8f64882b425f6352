// A scripted TCP peer on 127.0.0.1 for the network tests: it listens on a
// free port, accepts one connection on its own thread and runs a script
// against it (send these bytes, expect that line, close).
#pragma once

#include <functional>
#include <string>
#include <thread>

// The accepted connection as the script sees it. Reads block for at most a
// few seconds so a broken test fails instead of hanging.
class PeerConnection {
 public:
  explicit PeerConnection(int socket) : Socket(socket) {}
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  void Send(const std::string& bytes);
  // The next line without its CR LF; empty with Closed() true at end of stream.
  std::string ReadLine();
  // Exactly n bytes (fewer only at end of stream).
  std::string ReadBytes(size_t n);
  bool Closed() const { return AtEnd; }
  // Waits until the other side closes (or a few seconds pass); true when it did.
  bool WaitForClose();
  void Close();

 private:
  int Socket;
  bool Fill();  // one receive into Pending; false at end of stream or time-out
  std::string Pending;
  bool AtEnd = false;
};

class ScriptedPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  explicit ScriptedPeer(Script script);
  // Waits for the script to finish.
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return ListenPort; }
  void Join();

 private:
  int Listener = -1;
  int ListenPort = 0;
  std::thread Worker;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int UnusedLoopbackPort();
