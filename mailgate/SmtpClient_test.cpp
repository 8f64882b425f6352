// tSMTPclient against a scripted SMTP server on 127.0.0.1: the bytes of a
// whole transaction (long lines whole, dot-stuffing, line ends), multi-line
// replies, each refusal and where it stops, time-outs and lost connections
// told apart from refusals, and envelope addresses that are refused before
// anything reaches the server.
#include "mailgate/SmtpClient.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ScriptedPeer.h"

namespace {

// Answers each command with Replies[verb] (default "250 ok", for DATA
// "354 go ahead"); after a 354
// it collects the data lines up to "." (kept as received, "<data>" is then
// the key of the reply). "<silent>" answers nothing and waits for the
// client to go; "<close>" drops the connection.
class FakeSmtp {
 public:
  explicit FakeSmtp(std::map<std::string, std::string> replies)
      : Replies(std::move(replies)), Peer([this](PeerConnection& p) { Run(p); }) {}
  int Port() const { return Peer.Port(); }
  const std::vector<std::string>& Finish() {
    Peer.Join();
    return Lines;
  }

 private:
  std::string Reply(const std::string& key) {
    auto it = Replies.find(key);
    if (it != Replies.end()) return it->second;
    return key == "DATA" ? "354 go ahead\r\n" : "250 ok\r\n";
  }
  void Run(PeerConnection& p) {
    p.Send("220 fake ESMTP\r\n");
    bool inData = false;
    for (;;) {
      std::string line = p.ReadLine();
      // Tested before the line is kept, so the end of the connection adds no entry to Lines.
      if (p.Closed()) return;
      Lines.push_back(line);
      std::string key;
      if (inData) {
        if (line != ".") continue;
        inData = false;
        key = "<data>";
      } else {
        // "MAIL FROM:<a@b>" gives the key "MAIL"; "DATA" has neither blank nor colon and is its
        // own key.
        key = line.substr(0, line.find_first_of(" :"));
      }
      std::string answer = Reply(key);
      if (answer == "<silent>") {
        // Holding the connection open makes the client run into its time-out instead of seeing a
        // close.
        p.WaitForClose();
        return;
      }
      if (answer == "<close>") return;
      p.Send(answer);
      if (key == "DATA" && answer.starts_with("354")) inData = true;
      if (key == "QUIT") return;
    }
  }
  std::map<std::string, std::string> Replies;
  std::vector<std::string> Lines;
  // Declared last, so that Replies and Lines exist before Peer can call Run and are destroyed only
  // after it.
  ScriptedPeer Peer;
};

// Used twice in the From line, which so comes to over 150 characters and must still arrive in one
// piece.
const std::string kLongName(60, 'n');

// The body holds the cases SendData has to handle: a lone ".", a leading ".", a line of 300
// characters, a bare CR, a bare LF and a last line without an end.
std::string Message(const std::string& to = "friend@example.org") {
  return "Date: Tue, 05 Mar 2002 14:30:00 GMT\r\n"
         "From: \"" + kLongName + "\" <" + kLongName + "@p0.f1.n280.z2.fidonet.org>\r\n"
         "To: " + to + "\r\n"
         "Subject: test\r\n"
         "\r\n"
         ".\r\n"
         ".leading dot\r\n" +
         std::string(300, 'L') + "\r\n"
         "bare\rCR and bare\nLF\r\n"
         "last line without end";
}

struct Sent {
  SmtpOutcome Outcome;
  int32_t Stage;
  std::string Reason;
  std::vector<std::string> Lines;
};

// Runs one message through a fresh server and client and returns what both sides saw. No QUIT is
// sent, so a server still waiting for commands ends when the client disconnects.
Sent SendThrough(std::map<std::string, std::string> replies, const std::string& text, int waitMs = 60000) {
  FakeSmtp server(std::move(replies));
  tSMTPclient client;
  client.ReplyWaitMs = waitMs;
  std::string err;
  EXPECT_TRUE(client.ConnectToServer("127.0.0.1", server.Port(), err)) << err;
  // The 220 greeting has to be taken first, or it would be judged as the reply to HELO, which
  // would then count as refused.
  client.WaitForLine();
  std::string greeting;
  client.RecvStrLn(greeting, InputMode::Take);
  Sent s;
  s.Outcome = client.SendOneMessage(s.Stage, text, "bbs.example");
  s.Reason = client.Reason;
  // Disconnecting before Finish() matters: Run waits for the next command until the connection
  // closes, and joining it first would never return.
  client.Disconnect();
  s.Lines = server.Finish();
  return s;
}

TEST(SmtpClient, WholeTransaction) {
  Sent s = SendThrough({{"EHLO", "250-fake greets you\r\n250-more\r\n250 last\r\n"}}, Message());
  EXPECT_EQ(s.Outcome, SmtpOutcome::Sent);
  EXPECT_EQ(s.Stage, kStageData);
  std::vector<std::string> want = {
      "EHLO bbs.example",
      "MAIL FROM:<" + kLongName + "@p0.f1.n280.z2.fidonet.org>",
      "RCPT TO:<friend@example.org>",
      "DATA",
      "Date: Tue, 05 Mar 2002 14:30:00 GMT",
      "From: \"" + kLongName + "\" <" + kLongName + "@p0.f1.n280.z2.fidonet.org>",
      "To: friend@example.org",
      "Subject: test",
      "",
      "..",
      "..leading dot",
      std::string(300, 'L'),
      "bare",
      "CR and bare",
      "LF",
      "last line without end",
      ".",
  };
  EXPECT_EQ(s.Lines, want);
}

TEST(SmtpClient, RefusalsAndWhereTheyStop) {
  struct Row {
    std::map<std::string, std::string> Replies;
    SmtpOutcome Outcome;
    int32_t Stage;
  } rows[] = {
      {{{"EHLO", "500 what\r\n"}, {"HELO", "501 Syntax: HELO hostname\r\n"}}, SmtpOutcome::HeloRefused, kStageHelo},
      {{{"MAIL", "553 sender refused\r\n"}}, SmtpOutcome::Refused, kStageMailFrom},
      {{{"RCPT", "550 no such user\r\n"}}, SmtpOutcome::Refused, kStageRcptTo},
      {{{"RCPT", "451 try again later\r\n"}}, SmtpOutcome::Refused, kStageRcptTo},
      {{{"RCPT", "251 will forward\r\n"}}, SmtpOutcome::Sent, kStageData},
      {{{"RCPT", "550-first line\r\n550 no such user\r\n"}}, SmtpOutcome::Refused, kStageRcptTo},
      {{{"DATA", "554 no data\r\n"}}, SmtpOutcome::Refused, kStageData},
      {{{"<data>", "552 too big\r\n"}}, SmtpOutcome::Refused, kStageData},
      // Not judged: the server is closing, or gone.
      {{{"MAIL", "421 closing\r\n"}}, SmtpOutcome::Lost, kStageMailFrom},
      {{{"RCPT", "<close>"}}, SmtpOutcome::Lost, kStageRcptTo},
      {{{"<data>", "<close>"}}, SmtpOutcome::Lost, kStageData},
  };
  for (const Row& r : rows) {
    Sent s = SendThrough(r.Replies, Message());
    EXPECT_EQ(s.Outcome, r.Outcome) << r.Replies.begin()->first << " " << r.Replies.begin()->second;
    EXPECT_EQ(s.Stage, r.Stage) << r.Replies.begin()->second;
    if (r.Outcome == SmtpOutcome::Refused) {
      // The reason quotes the last line of the reply.
      std::string reply = r.Replies.begin()->second;
      reply.resize(reply.size() - 2);
      std::string last = reply.substr(reply.rfind('\n') == std::string::npos ? 0 : reply.rfind('\n') + 1);
      EXPECT_NE(s.Reason.find("\"" + last + "\""), std::string::npos) << s.Reason;
    }
  }
}

TEST(SmtpClient, SilentOrEndlessServerIsNoRefusal) {
  Sent s = SendThrough({{"RCPT", "<silent>"}}, Message(), 300);
  EXPECT_EQ(s.Outcome, SmtpOutcome::Lost);
  EXPECT_EQ(s.Stage, kStageRcptTo);
  // A reply that never ends: continued lines without a last one.
  std::string endless;
  // With 1200 lines the client's limit of 1000 is passed; whether that or the 2000 ms runs out
  // first, the outcome is Lost.
  for (int i = 0; i < 1200; ++i) endless += "250-more and more\r\n";
  s = SendThrough({{"MAIL", endless}}, Message(), 2000);
  EXPECT_EQ(s.Outcome, SmtpOutcome::Lost);
  EXPECT_EQ(s.Stage, kStageMailFrom);
}

// Nothing of a recipient that would carry a line break or more than one
// address reaches the server: only EHLO was sent.
TEST(SmtpClient, UnsafeRecipientNeverReachesTheServer) {
  for (std::string to : {"victim@example.org  RCPT TO:<extra@evil.example>", "a b@example.org",
                         "<x@example.org> tail", "", "Name <>"}) {
    Sent s = SendThrough({}, Message(to));
    EXPECT_EQ(s.Outcome, SmtpOutcome::Refused) << to;
    EXPECT_EQ(s.Stage, kStageRcptTo) << to;
    EXPECT_EQ(s.Lines, std::vector<std::string>{"EHLO bbs.example"}) << to;
  }
}

// The body goes 8bit with BODY=8BITMIME where EHLO offers 8BITMIME,
// quoted-printable where it does not, and HELO serves a server of the old
// kind that refuses EHLO.
TEST(SmtpClient, TransferEncodingFollowsTheServer) {
  const std::string mime = "From: a@example.org\r\nTo: b@example.org\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\nGr\xC3\xBC\xC3\x9F" "e\r\n";
  struct Row {
    std::map<std::string, std::string> Replies;
    std::vector<std::string> Want;  // lines that must be among those sent
  } rows[] = {
      {{{"EHLO", "250-hi\r\n250-PIPELINING\r\n250 8bitmime\r\n"}},
       {"EHLO bbs.example", "MAIL FROM:<a@example.org> BODY=8BITMIME", "Content-Transfer-Encoding: 8bit",
        "Gr\xC3\xBC\xC3\x9F" "e"}},
      {{{"EHLO", "250-hi\r\n250 SIZE 1000\r\n"}},
       {"MAIL FROM:<a@example.org>", "Content-Transfer-Encoding: quoted-printable", "Gr=C3=BC=C3=9Fe"}},
      {{{"EHLO", "502 no\r\n"}},
       {"EHLO bbs.example", "HELO bbs.example", "MAIL FROM:<a@example.org>", "Gr=C3=BC=C3=9Fe"}},
  };
  for (const Row& r : rows) {
    Sent s = SendThrough(r.Replies, mime);
    EXPECT_EQ(s.Outcome, SmtpOutcome::Sent) << r.Replies.begin()->second;
    for (const std::string& w : r.Want)
      EXPECT_NE(std::find(s.Lines.begin(), s.Lines.end(), w), s.Lines.end()) << "missing " << w;
  }
}

TEST(EnvelopeAddress, Forms) {
  struct Row {
    std::string Value;
    bool Ok;
    std::string Address;
  } rows[] = {
      {" friend@example.org ", true, "friend@example.org"},
      {"\"Night Owl\" <night.owl@bbs.example>", true, "night.owl@bbs.example"},
      {"Night Owl <night.owl@bbs.example>", true, "night.owl@bbs.example"},
      {"<only@example.org>", true, "only@example.org"},
      {"<  spaced@example.org  >", true, "spaced@example.org"},
      {"a@b.c  MAIL FROM:<x@y>", false, ""},
      {"x\r\ny@example.org", false, ""},
      {"tab\t@example.org", false, ""},
      {"one@a.org, two@b.org", false, ""},
      {"<a@b.org><c@d.org>", false, ""},
      {"Name <a@b.org", false, ""},
      {"\"quo\"te\" <a@b.org>", false, ""},
      {"del\x7f@example.org", false, ""},
  };
  for (const Row& r : rows) {
    std::string address, why;
    EXPECT_EQ(EnvelopeAddress(r.Value, address, why), r.Ok) << r.Value << ": " << why;
    EXPECT_EQ(address, r.Address) << r.Value;
  }
}

// The name matches in either case and the line comes back as written, hence "to:" for "To:"; a
// name that is absent gives an empty string.
TEST(GetHeaderLine, WholeLinesOfTheHeaderOnly) {
  std::string long_from = "From: \"" + std::string(200, 'x') + "\" <addr@example.org>";
  std::string text = long_from + "\r\nto: lower@example.org\r\n\r\nFrom: body@example.org\r\n";
  EXPECT_EQ(GetHeaderLine(text, "From:"), long_from);
  EXPECT_EQ(GetHeaderLine(text, "To:"), "to: lower@example.org");
  EXPECT_EQ(GetHeaderLine(text, "Subject:"), "");
  EXPECT_EQ(ExtractAddress("Name <a@b>"), "a@b");
  EXPECT_EQ(ExtractAddress("plain@b"), "plain@b");
}

TEST(HeloName, DomainOrHostName) {
  EXPECT_EQ(HeloName("bbs.example"), "bbs.example");
  // The host's own name differs from machine to machine, so only its presence is checked.
  EXPECT_FALSE(HeloName("").empty());
}

}  // namespace
