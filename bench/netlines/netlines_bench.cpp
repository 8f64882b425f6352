// Measures the line input of a connection on 127.0.0.1: a stream of 72-byte
// lines read with RecvStrLn, one 5 MB message and 2,000 small messages read
// with RETR from a server thread that answers at once.
// Usage: netlines_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "mailgate/Pop3Client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the client classes on the main thread against a Server in the same process, whose callback
// plays the remote side on a worker thread. The constructor has the port ready and listening
// before the worker starts, so main can connect at once. Client and callback must both finish,
// because the Server destructor waits for the worker.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Report(const char* what, long count, double seconds, double bytes) {
  std::printf("%-40s %8ld in %7.3f s  %10.0f /s  %7.1f MB/s\n", what, count, seconds, count / seconds,
              bytes / seconds / 1e6);
}

// A listener on a free loopback port; Serve runs on its own thread for the
// one connection it accepts.
struct Server {
  int Listener = -1;
  int Port = 0;
  std::thread Worker;
  template <typename F>
  explicit Server(F serve) {
    Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
    // The port was left zero for bind, so the system picked a free one and getsockname wrote it
    // back in network byte order.
    Port = ntohs(a.sin_port);
    ::listen(Listener, 1);
    // The callback is copied into the thread because the constructor's parameter is gone once the
    // constructor returns.
    Worker = std::thread([this, serve] {
      int s = ::accept(Listener, nullptr, nullptr);
      serve(s);
      ::close(s);
    });
  }
  ~Server() {
    // The listener is closed only after the join, since the worker uses it in accept. The join
    // blocks until the callback returns.
    Worker.join();
    ::close(Listener);
  }
};

void SendAll(int s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the bytes, hence the offset. MSG_NOSIGNAL makes a closed peer
    // an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Reads byte by byte so nothing after the newline is consumed. The CR stays in the result, and a
// closed connection gives whatever had arrived, possibly an empty string.
std::string ReadLine(int s) {
  std::string line;
  char c;
  while (::recv(s, &c, 1, 0) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

int main() {
  const std::string line(70, 'm');
  {
    const long lines = 200000;
    Server srv([&](int s) {
      std::string block;
      for (int i = 0; i < 1000; ++i) block += line + "\r\n";
      for (long i = 0; i < lines / 1000; ++i) SendAll(s, block);
    });
    tTcpClient c;
    std::string err;
    if (!c.ConnectToServer("127.0.0.1", srv.Port, err)) return std::fprintf(stderr, "%s\n", err.c_str()), 1;
    auto t0 = Clock::now();
    long got = 0;
    std::string s;
    while (got < lines) {
      if (c.RecvStrLn(s, InputMode::Take))
        ++got;
      else
        c.WaitForData(10);
    }
    Report("RecvStrLn, 72-byte lines", got, Seconds(t0), double(got) * 72);
    c.Disconnect();
  }

  const int smallCount = 2000;
  // Grows in 72-byte lines to the first size not below 5000000: 69445 lines, 5000040 bytes.
  std::string big;
  while (big.size() < 5000000) big += line + "\r\n";
  const std::string small = "From: a@b\r\nSubject: s\r\n\r\n" + line + "\r\n" + line + "\r\n";
  Server pop3([&](int s) {
    for (;;) {
      std::string cmd = ReadLine(s);
      if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
      // An empty command also covers a client that closed the connection without QUIT.
      if (cmd.empty() || cmd == "QUIT") break;
      if (cmd == "RETR 1")
        SendAll(s, "+OK\r\n" + big + ".\r\n");
      else
        SendAll(s, "+OK\r\n" + small + ".\r\n");
    }
    SendAll(s, "+OK bye\r\n");
  });
  tPOP3client c;
  std::string err;
  if (!c.ConnectToServer("127.0.0.1", pop3.Port, err)) return std::fprintf(stderr, "%s\n", err.c_str()), 1;
  // Allocated before the clock starts and reused by every Retrieve, so its allocation is not
  // measured.
  auto buffer = std::make_unique<MessageTextType>();
  auto t0 = Clock::now();
  if (c.Retrieve(1, *buffer) != RetrieveResult::Complete) return std::fprintf(stderr, "big RETR failed\n"), 1;
  Report("RETR of one 5 MB message", 1, Seconds(t0), double(big.size()));
  t0 = Clock::now();
  // Numbers start at 2 because the server answers 1 with the big message and any other number with
  // the small one.
  for (int n = 2; n < 2 + smallCount; ++n)
    if (c.Retrieve(n, *buffer) != RetrieveResult::Complete) return std::fprintf(stderr, "RETR %d failed\n", n), 1;
  Report("RETR of small messages", smallCount, Seconds(t0), double(small.size()) * smallCount);
  // Ends the worker's command loop, so the join in the Server destructor can return when main
  // ends.
  c.Quit();
  c.Disconnect();
  return 0;
}
