// tPOP3client: the POP3 side of the collect action. Plain USER/PASS login,
// STAT, RETR into a message buffer, DELE and QUIT over one connection, all
// through the non-blocking line input of tTcpClient.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mailgate/MessageText.h"
#include "net/CapabilityList.h"
#include "net/TcpClient.h"

// How a retrieval ended. Only a Complete message may be spooled and deleted
// on the server; every other one stays there for the next run.
enum class RetrieveResult {
  Complete,        // the end line "." came
  Refused,         // RETR got no positive reply; the buffer is empty
  TimedOut,        // 120 s passed without a line
  Aborted,         // the operator pressed Escape
  ConnectionLost,  // the server went away in the middle
  TooLarge,        // over 5 MiB: read to its end, the buffer holds the lines that fit
  Endless,         // went on past StreamLimitBytes: given up, the session is out of step
};
const char* RetrieveResultText(RetrieveResult r);

// Whether ResponseOK waits (up to about 60 s) for the status line first.
enum class ResponseWait { Now, ForLine };

class tPOP3client : public tTcpClient {
 public:
  std::string UserName;       // sent with USER; empty means USER is not sent
  std::string Password;       // sent with PASS; empty means PASS is not sent
  std::string LastResponse;   // the last status line ResponseOK read, at most 255 characters
  std::function<bool()> OnAbort;  // asked every AbortPollMs during a retrieval; true stops it

  int IdleLimitMs = 120000;   // a retrieval ends after this long without a line
  int AbortPollMs = 2000;     // how often a retrieval asks OnAbort and checks the connection
  uint64_t LastRetrieveBytes = 0;  // text bytes of the last message as they came, cut or not
  // A message that goes on past this many bytes is given up (it stays on
  // the server): the server is sending without end.
  uint64_t StreamLimitBytes = uint64_t(64) << 20;
  // Most lines a listing (UIDL, LIST) may have before it is given up.
  size_t ListingLineLimit = 1000000;
  // Set once a FlushInput had to give up on a server that never paused:
  // nothing it says can be taken in step any more.
  bool Flooded = false;

  // The status line is looked at and left in the input; true when it begins with "+".
  bool ResponseOK(ResponseWait Wait);
  // USER and PASS as the classic client sent them (PASS even after a refused USER).
  bool Login();
  // The login of a collect run. Inside TLS, with the server offering SASL
  // PLAIN, one AUTH PLAIN (RFC 5034); otherwise USER, and PASS only once
  // the server accepted the user name: a server that refused it (or said
  // plain-text logins are disallowed) never gets the password.
  bool Authenticate();
  // Asks CAPA into Capabilities (empty when the server has no CAPA).
  bool AskCapabilities();
  // STLS, then the TLS handshake with Host; CAPA is asked again inside.
  // False with Error set when the server refused or the handshake failed.
  bool UpgradeWithStls(const std::string& Host, std::shared_ptr<TlsContext> Context, std::string& Error);
  CapabilityList Capabilities;  // what the last CAPA listed
  // Number of messages and their total size; both 0 when STAT is refused.
  bool Stat(int32_t& Count, int32_t& Size);
  // Size in bytes of one message as the server counts it (LIST n); false when refused.
  bool ListSize(int32_t MsgNum, int64_t& Size);
  // The lines of a multi-line reply to Command (without the end line and
  // with dot-stuffing removed); false when refused or cut short.
  bool Listing(const std::string& Command, std::vector<std::string>& Lines);
  // All sizes (LIST) or all unique ids (UIDL) in one round trip, by message
  // number; false when the server refused or the listing did not end.
  bool ListSizes(std::map<int32_t, int64_t>& Sizes);
  bool UniqueIds(std::map<int32_t, std::string>& Ids);
  RetrieveResult Retrieve(int32_t MsgNum, MessageTextType& Buffer);
  // The header block only (TOP n 0), for a message too large to fetch.
  RetrieveResult RetrieveHeader(int32_t MsgNum, MessageTextType& Buffer);
  // True when the server confirmed the deletion.
  bool Delete(int32_t MsgNum);
  // Whether the server takes commands before their predecessors are
  // answered (CAPA lists PIPELINING, RFC 2449).
  bool CanPipeline();
  // DELE MsgNum with "RETR NextNum" in the same packet: the retrieval of
  // the next message starts while the deletion is answered. Only for a
  // server that can pipeline; the next call must be Retrieve(NextNum).
  bool DeleteAndRequest(int32_t MsgNum, int32_t NextNum);
  // True when the server accepted the QUIT: only then are the deletions of
  // the session done.
  bool Quit();

 private:
  std::string Requested;  // a RETR already sent by DeleteAndRequest
  bool TakeReply();       // waits for the one-line reply at hand and takes it: true for "+"
  void Flush();
  RetrieveResult ReceiveText(const std::string& Command, MessageTextType& Buffer);
};

// A unique id as POP3 allows it (1 to 70 characters from 0x21 to 0x7E).
bool SafeUniqueId(const std::string& uid);
