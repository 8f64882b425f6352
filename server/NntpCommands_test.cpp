// The news commands readers send, as one table of command lines and the
// status lines they get, anonymous and logged in, in an open and a closed
// group; then what the lists and overview data hold.
#include <gtest/gtest.h>

#include "server/NewsLog.h"
#include "server/NntpSession.h"
#include "server/Wildmat.h"
#include "tests/support/NewsTestSystem.h"

namespace {

// The lines of a reply, CR LF removed.
std::vector<std::string> Lines(const std::string& Out) {
  // Expects text that ends in CR LF, as replies do: after the last line at equals Out.size() and
  // the loop stops. An empty reply gives no lines.
  std::vector<std::string> lines;
  for (size_t at = 0; at < Out.size();) {
    const size_t end = Out.find("\r\n", at);
    lines.push_back(Out.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Each test gets its own system with an open group, a closed group and one user. Sessions run
// without a socket: Reader makes one, logged in if asked, and Send passes it a command line and
// returns the reply.
class CommandTest : public ::testing::Test {
 protected:
  // kServerOverviewCounts is a bit number, so the flag word is 1 << 1 = 2. It makes overview lines
  // carry byte and line counts, which ListsAndOverviewData compares. LIST needs no login here, as
  // that bit stays clear.
  NewsTestSystem Sys{{{1, "General", "qor.general"}, {2, "Closed", "qor.closed", 3, true, 0, 50}},
                     1u << kServerOverviewCounts};
  void SetUp() override {
    // The order of writing fixes the article numbers the tests use: 1 to 3 in qor.general, and 1
    // again in qor.closed. The MSGID line gives the Message-ID, so "2:280/5 g1@test" is served as
    // <g1@test>.
    Sys.Write(1, "Night Owl", "All", "Hello", {"\x01" "MSGID: 2:280/5 g1@test", "text"});
    // The last argument makes this article private. Only its addressee sees it; to an anonymous
    // reader number 2 is a gap.
    Sys.Write(1, "Sysop", "Night Owl", "Private", {"\x01" "MSGID: 2:280/5 p1@test", "secret"}, true);
    // Dated a day after the others, so that a NEWNEWS date can separate it from them. Its
    // RFC850-References line comes back as the References header.
    Sys.Write(1, "Low User", "All", "Re: Hello",
              {"\x01" "MSGID: 2:280/5 g3@test", "\x01" "RFC850-References: <g1@test>", "reply"}, false, "03-06-02");
    Sys.Write(2, "Sysop", "All", "Closed news", {"\x01" "MSGID: 2:280/5 c1@test", "shut"});
    Sys.AddUser("Night Owl", "owl", 100);
  }
  std::unique_ptr<NntpSession> Reader(bool LoggedIn) {
    NntpSessionSettings s;
    s.IpAddress = "127.0.0.1";
    s.FailedLoginDelayMs = 0;
    auto session = std::make_unique<NntpSession>(s);
    if (LoggedIn) {
      std::string out;
      session->HandleLine("AUTHINFO USER Night Owl", out);
      // HandleLine appends to out, so the search below looks through the replies to both login
      // commands.
      session->HandleLine("AUTHINFO PASS owl", out);
      EXPECT_NE(out.find("281 Authentication accepted"), std::string::npos);
      EXPECT_TRUE(session->IsAuthenticated());
    }
    return session;
  }
  // Starts with an empty string for each command, so the first line returned is that command's
  // status line.
  static std::string Send(NntpSession& S, const std::string& Line) {
    std::string out;
    S.HandleLine(Line, out);
    return out;
  }
};

// Covers the differences that are easy to break. By Message-ID, a closed or private article
// answers 430 like one that does not exist, while by number a closed group answers 480. The number
// in the status is 0 unless the article is in the selected group. An empty range is 423 for OVER
// and HDR but a plain 224 for XOVER. NEXT goes from 1 to 3 for an anonymous reader, past the
// private article.
TEST_F(CommandTest, StatusLineOfEveryCommand) {
  enum Who { Anonymous, Owl };
  struct Case {
    Who Reader;
    std::vector<std::string> Before;  // commands sent first, replies not checked
    std::string Command, Status;      // the status line, or its beginning when it ends in "*"
  } cases[] = {
      // no group selected
      {Anonymous, {}, "CAPABILITIES", "101 Capability list:"},
      {Anonymous, {}, "capabilities", "101 Capability list:"},
      {Anonymous, {}, "DATE", "111 2*"},
      {Anonymous, {}, "NEWNEWS * 000101 000000", "230 List of new articles follows"},
      {Anonymous, {}, "NEWNEWS qor.* 20020305 143000 GMT", "230 List of new articles follows"},
      {Anonymous, {}, "NEWNEWS * 0001x1 000000", "501 Syntax error"},
      {Anonymous, {}, "NEWNEWS * 000101 000000 EST", "501 Syntax error"},
      {Anonymous, {}, "NEWNEWS", "501 Syntax error"},
      {Anonymous, {}, "NEWGROUPS 000101 000000", "231 List of new newsgroups follows"},
      {Anonymous, {}, "LIST", "215 List of newsgroups follow"},
      {Anonymous, {}, "LIST ACTIVE qor.g*", "215 List of newsgroups follow"},
      {Anonymous, {}, "LIST NEWSGROUPS", "215 List of newsgroups follow"},
      {Anonymous, {}, "LIST HEADERS", "215 List of newsgroups follow"},
      {Anonymous, {}, "LIST ACTIVE.TIMES", "215 List of newsgroups follow"},
      {Anonymous, {}, "LIST OVERVIEW.FMT", "215 List of newsgroups follow"},
      {Anonymous, {}, "LIST DISTRIB.PATS", "503 Data item not stored"},
      {Anonymous, {}, "LIST SUBSCRIPTIONS", "501 Syntax error"},
      {Anonymous, {}, "MODE STREAM", "501 Syntax error"},
      {Anonymous, {}, "MODE READER", "200 QorBBS news server running at Test BBS ready - posting allowed"},
      {Anonymous, {}, "OVER", "412 No newsgroup has been selected"},
      {Anonymous, {}, "OVER 1-", "412 No newsgroup has been selected"},
      {Anonymous, {}, "HDR Subject 1-", "412 No newsgroup has been selected"},
      {Anonymous, {}, "XHDR Subject", "412 No newsgroup has been selected"},
      {Anonymous, {}, "XPAT Subject 1- *", "412 No newsgroup has been selected"},
      {Anonymous, {}, "LISTGROUP", "412 No newsgroup has been selected"},
      {Anonymous, {}, "LISTGROUP no.such", "411 No such newsgroup"},
      {Anonymous, {}, "POST", "340 Send article to be posted. End with <CR-LF>.<CR-LF>"},
      // by Message-ID, in any group the reader may read
      {Anonymous, {}, "ARTICLE <g1@test>", "220 0 <g1@test> article retrieved - head and body follows"},
      {Anonymous, {}, "STAT <g3@test>", "223 0 <g3@test> article retrieved - request text seperately"},
      {Anonymous, {}, "OVER <g1@test>", "224 Overview information follows"},
      {Anonymous, {}, "HDR Subject <g1@test>", "225 Headers follow"},
      {Anonymous, {}, "XHDR Subject <g1@test>", "221 Header follows"},
      {Anonymous, {}, "XPAT Subject <g1@test> *ell*", "221 Header follows"},
      {Anonymous, {}, "STAT <no@such>", "430 No such article found"},
      {Anonymous, {}, "STAT <c1@test>", "430 No such article found"},  // closed: nothing told
      {Anonymous, {}, "OVER <c1@test>", "430 No such article found"},
      {Anonymous, {}, "HDR Subject <c1@test>", "430 No such article found"},
      {Anonymous, {}, "STAT <p1@test>", "430 No such article found"},  // private, not for this reader
      {Anonymous, {"GROUP qor.closed"}, "STAT <g1@test>", "223 0 <g1@test> *"},
      {Owl, {}, "STAT <c1@test>", "223 0 <c1@test> *"},
      {Owl, {}, "STAT <p1@test>", "223 0 <p1@test> *"},
      {Owl, {"GROUP qor.general"}, "STAT <p1@test>", "223 2 <p1@test> *"},
      // by number in the open group
      {Anonymous, {"GROUP qor.general"}, "ARTICLE 99", "423 No article with that number"},
      {Anonymous, {"GROUP qor.general"}, "ARTICLE 0", "423 No article with that number"},
      {Anonymous, {"GROUP qor.general"}, "HEAD x", "423 No article with that number"},
      {Anonymous, {"GROUP qor.general"}, "ARTICLE 2", "423 No article with that number"},  // private
      {Owl, {"GROUP qor.general"}, "ARTICLE 2", "220 2 <p1@test> article retrieved - head and body follows"},
      {Anonymous, {"GROUP qor.general"}, "STAT", "223 1 <g1@test> article retrieved - request text seperately"},
      {Anonymous, {"GROUP qor.general"}, "NEXT", "223 3 <g3@test> article retrieved - request text seperately"},
      {Anonymous, {"GROUP qor.general", "STAT 3"}, "NEXT", "421 No next article in this group"},
      {Anonymous, {"GROUP qor.general"}, "LAST", "422 No previous or next article in this group"},
      {Anonymous, {"GROUP qor.general"}, "OVER", "224 Overview information follows"},
      {Anonymous, {"GROUP qor.general"}, "OVER 1-", "224 Overview information follows"},
      {Anonymous, {"GROUP qor.general"}, "OVER 2", "423 No articles in that range"},  // private
      {Anonymous, {"GROUP qor.general"}, "OVER 50-60", "423 No articles in that range"},
      {Anonymous, {"GROUP qor.general"}, "OVER one", "501 Syntax error"},
      {Anonymous, {"GROUP qor.general"}, "XOVER 50-60", "224 Overview information follows"},
      {Anonymous, {"GROUP qor.general"}, "HDR :bytes 1-3", "225 Headers follow"},
      {Anonymous, {"GROUP qor.general"}, "HDR", "501 Syntax error"},
      {Anonymous, {"GROUP qor.general"}, "HDR Subject 9-", "423 No articles in that range"},
      {Anonymous, {"GROUP qor.general"}, "XHDR Lines 1-", "221 Header follows"},
      {Anonymous, {"GROUP qor.general"}, "XHDR Subject", "221 Header follows"},
      {Anonymous, {"GROUP qor.general"}, "XPAT Subject 1- Re:*", "221 Header follows"},
      {Anonymous, {"GROUP qor.general"}, "XPAT Subject 1-", "501 Syntax error"},
      {Anonymous, {"GROUP qor.general"}, "LISTGROUP", "211 3 1 3 qor.general list follows"},
      {Anonymous, {}, "LISTGROUP Qor.General 2-3", "211 3 1 3 Qor.General list follows"},
      {Anonymous, {"GROUP qor.general"}, "LISTGROUP qor.general x", "501 Syntax error"},
      // the closed group: nothing for an anonymous reader
      {Anonymous, {"GROUP qor.closed"}, "ARTICLE 1", "480 Authentication required"},
      {Anonymous, {"GROUP qor.closed"}, "OVER 1-", "480 Authentication required"},
      {Anonymous, {"GROUP qor.closed"}, "OVER", "480 Authentication required"},
      {Anonymous, {"GROUP qor.closed"}, "HDR Subject 1-", "480 Authentication required"},
      {Anonymous, {"GROUP qor.closed"}, "XHDR Subject 1-", "480 Authentication required"},
      {Anonymous, {"GROUP qor.closed"}, "XPAT Subject 1- *", "480 Authentication required"},
      {Anonymous, {}, "LISTGROUP qor.closed", "480 Authentication required"},
      {Owl, {}, "LISTGROUP qor.closed", "211 1 1 1 qor.closed list follows"},
      {Owl, {"GROUP qor.closed"}, "OVER 1-", "224 Overview information follows"},
      {Owl, {"GROUP qor.closed"}, "HDR Subject 1", "225 Headers follow"},
      {Owl, {"GROUP qor.closed"}, "ARTICLE 1", "220 1 <c1@test> article retrieved - head and body follows"},
      {Owl, {}, "AUTHINFO USER again", "502 Command unavailable"},
  };
  for (const Case& c : cases) {
    // A new session for each case, so the selected group, the current article and the login do not
    // carry over; what a case needs stands in Before.
    auto session = Reader(c.Reader == Owl);
    for (const std::string& line : c.Before) Send(*session, line);
    const std::vector<std::string> lines = Lines(Send(*session, c.Command));
    ASSERT_FALSE(lines.empty()) << c.Command;
    const std::string& status = lines[0];
    const std::string& want = c.Status;
    // A "*" at the end compares only the text before it, for replies that vary: "111 2*" accepts
    // the present date.
    if (want.back() == '*')
      EXPECT_EQ(status.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << c.Command;
    else
      EXPECT_EQ(status, want) << (c.Reader == Owl ? "owl: " : "anonymous: ") << c.Command;
    // a multi-line reply ends with its "." line, a single one has none
    const bool multi = want[0] == '1' || want.substr(0, 3) == "215" || want.substr(0, 3) == "220" ||
                       want.substr(0, 3) == "224" || want.substr(0, 3) == "225" || want.substr(0, 3) == "221" ||
                       want.substr(0, 3) == "230" || want.substr(0, 3) == "231" ||
                       (want.substr(0, 3) == "211" && want.find("list follows") != std::string::npos);
    // The test on the first digit counts 111 as multi-line as well, so DATE, a single line, is
    // excluded here by its expected text. A 211 is multi-line only with "list follows". The size
    // check keeps a lone "." from passing as a whole reply.
    EXPECT_EQ(lines.back() == "." && lines.size() > 1, multi && want != "111 2*") << c.Command;
  }
}

TEST_F(CommandTest, ListsAndOverviewData) {
  auto anonymous = Reader(false), owl = Reader(true);
  // The closed group is listed for an anonymous reader too, because kServerListNeedsLogin is not
  // set.
  EXPECT_EQ(Lines(Send(*anonymous, "LIST NEWSGROUPS qor.*")),
            (std::vector<std::string>{"215 List of newsgroups follow", "qor.general\tGeneral", "qor.closed\tClosed", "."}));
  // Patterns are separated by commas and "!" excludes. The closed group shows its article numbers
  // here although its articles cannot be read.
  EXPECT_EQ(Lines(Send(*anonymous, "LIST ACTIVE qor.c*,!qor.general")),
            (std::vector<std::string>{"215 List of newsgroups follow", "qor.closed 1 1 y", "."}));
  EXPECT_EQ(Lines(Send(*anonymous, "LIST HEADERS")),
            (std::vector<std::string>{"215 List of newsgroups follow", ":", ":bytes", ":lines", "."}));
  EXPECT_EQ(Lines(Send(*anonymous, "LIST ACTIVE.TIMES qor.general"))[1].substr(0, 12), "qor.general ");
  const std::string date = Lines(Send(*anonymous, "DATE"))[0];
  // "111 " and 14 digits, from the year to the seconds, make 18 characters.
  EXPECT_EQ(date.size(), 18u) << date;

  // NEWNEWS: the readable articles written since the date
  EXPECT_EQ(Lines(Send(*anonymous, "NEWNEWS * 020305 000000")),
            (std::vector<std::string>{"230 List of new articles follows", "<g1@test>", "<g3@test>", "."}));
  // The year may have four digits or two, as in the call above. The login adds the private
  // <p1@test> and the closed group's <c1@test>; articles come group by group, in number order.
  EXPECT_EQ(Lines(Send(*owl, "NEWNEWS * 20020305 000000")),
            (std::vector<std::string>{"230 List of new articles follows", "<g1@test>", "<p1@test>", "<g3@test>",
                                      "<c1@test>", "."}));
  // The later date leaves only <g3@test>, written on 6 March.
  EXPECT_EQ(Lines(Send(*owl, "NEWNEWS qor.general 20020306 000000")),
            (std::vector<std::string>{"230 List of new articles follows", "<g3@test>", "."}));
  // Two lines are the status and the final ".", so the list is empty.
  EXPECT_EQ(Lines(Send(*owl, "NEWNEWS !qor.general 20020301 000000")).size(), 2u);  // nothing matches "!x" alone

  // overview lines: the fields LIST OVERVIEW.FMT declares, no more
  Send(*anonymous, "GROUP qor.general");
  // Four lines for a range of three: the status, articles 1 and 3, and ".". The private article 2
  // is left out, so over[2] is article 3.
  const std::vector<std::string> over = Lines(Send(*anonymous, "OVER 1-3"));
  ASSERT_EQ(over.size(), 4u);
  std::vector<std::string> fields;
  // The last field has no tab behind it: tab is then npos, and substr takes the rest of the line
  // before the loop ends.
  for (size_t at = 0;;) {
    const size_t tab = over[2].find('\t', at);
    fields.push_back(over[2].substr(at, tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  // Fetched for its real size, so the byte count in the overview is compared with what a reader
  // receives rather than with a fixed number.
  const std::string article = Send(*anonymous, "ARTICLE 3");
  const size_t afterStatus = article.find("\r\n") + 2;
  const size_t articleBytes = article.size() - afterStatus - 3;  // without the status line and ".\r\n"
  // In order: number, subject, author, date, Message-ID, references, bytes and lines. The line
  // count is 1 because the two control lines of the message do not belong to the body.
  EXPECT_EQ(fields, (std::vector<std::string>{"3", "Re: Hello", "low.user@bbs.example",
                                              "Wed, 06 Mar 2002 14:30:00 GMT", "<g3@test>", "<g1@test>",
                                              std::to_string(articleBytes), "1"}));
  // The tab before the address must stand at position 7, the length of "1", a tab and "Hello", so
  // nothing comes between subject and author.
  EXPECT_EQ(Lines(Send(*anonymous, "OVER 1"))[1].find("\tnight.owl@bbs.example\t"), std::string("1\tHello").size());
  EXPECT_NE(article.find("\r\nReferences: <g1@test>\r\nPath: newsserver.qorbbs!not-for-mail\r\n"), std::string::npos);
  // OVER by Message-ID gives number 0 even with the article's group selected, where STAT gives its
  // number.
  EXPECT_EQ(Lines(Send(*anonymous, "OVER <g3@test>"))[1].substr(0, 2), "0\t");

  // HDR, XHDR and XPAT: one value per readable article
  EXPECT_EQ(Lines(Send(*anonymous, "HDR References 1-3")),
            (std::vector<std::string>{"225 Headers follow", "1 ", "3 <g1@test>", "."}));
  // An article without the header has an empty value in HDR but "(none)" in XHDR. The header name
  // is taken in any case.
  EXPECT_EQ(Lines(Send(*anonymous, "XHDR references 1-3")),
            (std::vector<std::string>{"221 Header follows", "1 (none)", "3 <g1@test>", "."}));
  // Must equal the size in the overview line, as both describe the same article.
  EXPECT_EQ(Lines(Send(*anonymous, "HDR :bytes 3")),
            (std::vector<std::string>{"225 Headers follow", "3 " + std::to_string(articleBytes), "."}));
  EXPECT_EQ(Lines(Send(*anonymous, "HDR Newsgroups <g3@test>")),
            (std::vector<std::string>{"225 Headers follow", "0 qor.general", "."}));
  // An article is listed when one of the patterns matches, and case is ignored: "re:*" takes "Re:
  // Hello", while "Hello" fits neither.
  EXPECT_EQ(Lines(Send(*anonymous, "XPAT Subject 1- re:* *xyz*")),
            (std::vector<std::string>{"221 Header follows", "3 Re: Hello", "."}));
  EXPECT_EQ(Lines(Send(*anonymous, "XHDR Message-ID")),  // the current article, 3 since ARTICLE 3
            (std::vector<std::string>{"221 Header follows", "3 <g3@test>", "."}));
  // Both readers get the same counts in the status, 3 articles from 1 to 3, but the numbers below
  // differ: the anonymous reader's list, from 2 up, has no line for the private article.
  EXPECT_EQ(Lines(Send(*owl, "LISTGROUP qor.general")),
            (std::vector<std::string>{"211 3 1 3 qor.general list follows", "1", "2", "3", "."}));
  EXPECT_EQ(Lines(Send(*anonymous, "LISTGROUP qor.general 2-")),
            (std::vector<std::string>{"211 3 1 3 qor.general list follows", "3", "."}));
}

TEST_F(CommandTest, CapabilitiesFollowTheSession) {
  auto anonymous = Reader(false), owl = Reader(true);
  const std::vector<std::string> before = Lines(Send(*anonymous, "CAPABILITIES"));
  // The whole list is compared, order included. Its last entry ends in kServerVersion, so this
  // text changes with the version.
  EXPECT_EQ(before, (std::vector<std::string>{"101 Capability list:", "VERSION 2", "READER", "POST",
                                              "LIST ACTIVE ACTIVE.TIMES NEWSGROUPS OVERVIEW.FMT HEADERS",
                                              "OVER MSGID", "HDR", "NEWNEWS", "AUTHINFO USER",
                                              "IMPLEMENTATION QorBBS news server 0.10.rc1", "."}));
  const std::vector<std::string> after = Lines(Send(*owl, "CAPABILITIES"));
  // After the login AUTHINFO is gone while POST is still offered.
  EXPECT_EQ(std::count(after.begin(), after.end(), "AUTHINFO USER"), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), "POST"), 1);

  // A state filled in by hand reaches the TLS cases without a connection. While TLS is only
  // offered, the list has STARTTLS and no AUTHINFO; once it is active the two change places.
  CapabilityState tls;
  tls.TlsOffered = true, tls.LoginNeedsTls = true;
  std::string out;
  AppendCapabilities(tls, out);
  EXPECT_NE(out.find("\r\nSTARTTLS\r\n"), std::string::npos);
  EXPECT_EQ(out.find("AUTHINFO"), std::string::npos);
  tls.TlsActive = true;
  out.clear();
  AppendCapabilities(tls, out);
  EXPECT_EQ(out.find("STARTTLS"), std::string::npos);
  EXPECT_NE(out.find("\r\nAUTHINFO USER\r\n"), std::string::npos);
}

// POST answers before any article is sent: 480 when a login could help, 440 when the user logged
// in may not post anywhere, and 340 only when some group would take it.
TEST(PostRefusedAtOnce, WhenNoGroupTakesThePost) {
  // Every group needs a login to post, or takes no posts at all.
  NewsTestSystem sys{{{1, "Members", "qor.members", 2}, {2, "Notices", "qor.notices", 0}}};
  sys.AddUser("Night Owl", "owl", 100);
  NntpSessionSettings settings;
  settings.FailedLoginDelayMs = 0;
  NntpSession session(settings);
  std::string out;
  session.HandleLine("CAPABILITIES", out);
  // CAPABILITIES must agree with the reply to POST, so the line is missing while no group takes a
  // post.
  EXPECT_EQ(out.find("\r\nPOST\r\n"), std::string::npos);
  out.clear();
  session.HandleLine("POST", out);
  EXPECT_EQ(out, "480 Authentication required\r\n");
  out.clear();
  session.HandleLine("From: a", out);  // not taken as an article: an unknown command
  EXPECT_EQ(out, "500 Command not recognized\r\n");
  out.clear();
  session.HandleLine("AUTHINFO USER Night Owl", out);
  session.HandleLine("AUTHINFO PASS owl", out);
  out.clear();
  session.HandleLine("POST", out);
  EXPECT_EQ(out.substr(0, 4), "340 ");
  // The list for qor.members now names somebody else, so the same user may no longer post there,
  // and qor.notices takes no posts at all.
  sys.Dir.Write("ALLOW-qor.members", "somebody else\n");
  // A second session, because the first has had its 340 and now takes lines as article text.
  NntpSession refused(settings);
  refused.HandleLine("AUTHINFO USER Night Owl", out);
  refused.HandleLine("AUTHINFO PASS owl", out);
  out.clear();
  refused.HandleLine("POST", out);
  EXPECT_EQ(out, "440 Posting not allowed\r\n");
}

// A caller sending garbage must not fill the log: the first bad command is logged with its text,
// the others are only counted.
TEST(BadCommands, LoggedOnceWithACountAndControlBytesEscaped) {
  NewsTestSystem sys{{{1, "General", "qor.general"}}};
  std::vector<std::string> log;
  // The procedure holds a reference to log, so it is taken out again at the end of the test,
  // before the vector is gone.
  SetNewsLog([&log](char, const std::string& Message) { log.push_back(Message); });
  {
    // The inner block ends the session's life before the count is checked.
    NntpSessionSettings settings;
    settings.IpAddress = "10.0.0.1";
    NntpSession session(settings);
    std::string out;
    session.HandleLine("\x1b[2Jgarbage", out);
    for (int i = 0; i < 99; ++i) session.HandleLine("noise" + std::to_string(i), out);
    session.HandleLine(std::string(500, 'x'), out);
    // Every bad line is still answered, the one of 500 characters too: 1 + 99 + 1 = 101 replies
    // gathered in out.
    EXPECT_EQ(out.size(), 101 * std::string("500 Command not recognized\r\n").size());
    ASSERT_EQ(log.size(), 1u);
    // The command is logged in upper case, with the escape byte written out as \x1B so that it
    // cannot act on a terminal showing the log.
    EXPECT_EQ(log[0], "[NEWSSRV] [10.0.0.1] Bad formed command (\\x1B[2JGARBAGE)");
  }
  // The second line comes when the session is destroyed, and its total includes the command
  // already logged.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "[NEWSSRV] [10.0.0.1] Bad formed commands in this session: 101");
  SetNewsLog(nullptr);
}

TEST(Wildmat, PatternsAndNegation) {
  // Patterns are tried from left to right and the last one that matches decides. For
  // "qor.*,!qor.c*,qor.closed" the text "qor.closed" is taken, excluded and taken again. An
  // unclosed "[" stands for itself, and an empty pattern matches only empty text.
  struct Case {
    const char* Wildmat;
    const char* Text;
    bool Match;
  } cases[] = {
      {"*", "qor.general", true},          {"qor.*", "qor.general", true},     {"qor.*", "qorx", false},
      {"qor.?eneral", "qor.general", true}, {"qor.[a-h]*", "qor.general", true}, {"qor.[^g]*", "qor.general", false},
      {"*,!qor.closed", "qor.closed", false}, {"*,!qor.closed", "qor.general", true},
      {"!qor.general", "qor.general", false}, {"!qor.general", "other", false},  // a lone negation matches nothing
      {"qor.*,!qor.c*,qor.closed", "qor.closed", true},  // the last match decides
      {"a*b*c", "axxbyyc", true},            {"a*b*c", "axxbyy", false},         {"[", "[", true},
      {"", "", true},                        {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildmatMatches(c.Wildmat, c.Text), c.Match) << c.Wildmat << " / " << c.Text;
  // Case counts unless the caller asks otherwise, as the second call without the argument shows.
  EXPECT_TRUE(WildmatMatches("QOR.*", "qor.general", LetterCase::Ignored));
  EXPECT_FALSE(WildmatMatches("QOR.*", "qor.general"));
}

}  // namespace
