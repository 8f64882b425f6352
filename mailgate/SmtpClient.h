// tSMTPclient: the SMTP side of the post action. One EHLO (or HELO), MAIL FROM,
// RCPT TO and DATA per spooled message over one connection, through the
// non-blocking line input of tTcpClient; replies are judged by their code.
//
// What goes to the server is always well formed: multi-line replies are
// read to their last line, so commands and replies stay in step; every
// line of DATA goes out whole with CR LF (and dot-stuffed); an envelope
// address is taken from the whole header line and refused before anything
// is sent when it holds a control character, a blank or a bracket, or when
// the text before "<" could not be a display name. A time-out or a lost
// connection is told apart from a refusal, so that mail the server never
// judged is not counted as failed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "net/CapabilityList.h"
#include "net/TcpClient.h"

// How one message fared.
enum class SmtpOutcome {
  Sent,         // the server took it (250 after the final ".")
  Refused,      // the server (or the address check) refused this message
  HeloRefused,  // the server refused HELO: it would refuse every message
  Lost,         // no reply in time, the connection went, or 421: nothing judged
  Unauthorized, // 530 or 538: the server wants a login or TLS first; nothing judged
};

// Stages of a message in the dialogue, as the failure line names them.
enum SmtpStage : int32_t { kStageHelo = 0, kStageMailFrom = 1, kStageRcptTo = 2, kStageData = 3 };

class tSMTPclient : public tTcpClient {
 public:
  int32_t LastCode = 0;     // the last reply code that matched an expected code
  std::string LastReply;    // the last reply line read by CheckReply
  bool ReplyMissing = false;  // the last CheckReply got no whole reply (time-out, closed)
  int ReplyWaitMs = 60000;    // how long a whole reply may take
  std::string Reason;       // why the last SendOneMessage did not send

  // Reads one whole reply (all its "250-" lines up to the last one, at most
  // 1000 lines within ReplyWaitMs) and judges the code of its last line.
  bool CheckReply(int32_t& Code, std::initializer_list<int32_t> Expected);
  // Discards reply lines that are already there; with Wait, waits up to 4 s
  // for one line first and takes only that one.
  void DrainReplies(bool Wait);

  // The greeting of one message in a session that is not extended: EHLO
  // (its keywords kept for Offers), or HELO when the server does not know
  // EHLO.
  bool Helo(const std::string& Domain);
  // With EightBitBody, the BODY=8BITMIME parameter.
  bool MailFrom(const std::string& Address, bool EightBitBody = false);
  bool RcptTo(const std::string& Address);
  // DATA, the text line by line, and the final ".".
  bool SendData(std::string_view Text);
  bool Quit();

  // EHLO (RFC 5321); true when accepted, its keyword lines in Capabilities.
  // A server that refuses it is spoken to with HELO per message, as ever.
  bool Ehlo(const std::string& Domain);
  // STARTTLS (RFC 3207), the handshake with Host, and EHLO again inside.
  bool UpgradeWithStartTls(const std::string& Host, const std::string& Domain,
                           std::shared_ptr<TlsContext> Context, std::string& Error);
  // AUTH PLAIN, else AUTH LOGIN (RFC 4954), whichever the server offers
  // first in that order. False with Error set (the server's reply; never
  // the password) when refused or when it offers neither.
  bool Authenticate(const std::string& User, const std::string& Password, std::string& Error);
  // Whether the last EHLO listed Keyword ("8BITMIME", "STARTTLS", "AUTH").
  bool Offers(std::string_view Keyword) const { return Capabilities.Offers(Keyword); }

  CapabilityList Capabilities;  // keyword lines of the last accepted EHLO
  // Set by an accepted EHLO: messages go out in one session, RSET between
  // them, instead of one HELO each.
  bool Extended = false;

  // Carries one message through the dialogue; Stage tells where it stopped.
  SmtpOutcome SendOneMessage(int32_t& Stage, std::string_view Text, const std::string& HeloDomain);

 private:
  bool Command(const std::string& Line, std::initializer_list<int32_t> Expected);
  bool WaitForReplyLine(uint64_t Deadline);
  // Sends all of Bytes; false when the connection failed or stalled.
  bool SendAll(std::string_view Bytes);
  SmtpOutcome Failed();
  bool FirstInSession = false;  // a fresh EHLO greets the next message: no RSET or greeting before it
  std::vector<std::string>* ReplyLines = nullptr;  // when set, CheckReply keeps every line here
};

// The first header line of Text whose field name is Name, whole.
std::string GetHeaderLine(std::string_view Text, std::string_view Name);
// The text between the first "<" and the first ">" (blanks trimmed), or S
// unchanged when there is no ">".
std::string ExtractAddress(std::string_view S);
// The envelope address of a header value ("Name <addr>" or "addr"): true
// with Address set when it is safe to put into a command, else Why says
// what is wrong.
bool EnvelopeAddress(std::string_view Value, std::string& Address, std::string& Why);
// The name HELO announces: the -E domain, or this host's own name.
std::string HeloName(const std::string& Domain);
