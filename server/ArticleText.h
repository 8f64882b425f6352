// BBS messages as news articles: the identifier of a message, its search
// by identifier, the header and body lines and the overview line. The text
// of a message is read once (ScanArticle) and every part of the article is
// made from that scan; lines are appended whole (CR LF) to a reply text, and
// nothing here touches a socket.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/MessageBase.h"
#include "server/CharacterMaps.h"

// The current message's text, read once from its start. A session keeps
// one and reuses it, so reading an article allocates little.
struct ArticleScan {
  std::string MsgId;    // the text after the first "MSGID:" kludge, trimmed
  std::string Charset;  // first word after the first "CHRS: " kludge; "IBMPC" without one
  std::vector<std::string> Posted;  // header lines kept from a posted article (RFC850-), whole
  // The body as sent, before the character maps (only when asked for): the
  // text lines as ReadLine(80) gives them, dot-stuffed, each with CR LF.
  std::string BodyText;
  struct CharsetChange {
    size_t At;            // in BodyText: the lines from here on are in
    std::string Charset;  // this set (a CHRS kludge)
  };
  std::vector<CharsetChange> Changes;
  int64_t Bytes = 0, Lines = 0;  // the text lines as ReadTextLine(80) gives them
  std::string Thirds;            // the third character of those lines, the first 10
  std::string Kludge;            // the kludge line being read

  void Clear();  // empty; the room kept, unless a long article took much
};
// Reads the text once. Kludge lines are read whole however long, so a
// long MSGID keeps its identifier. With WantBody the body lines are kept.
// The text is left read to its end.
void ScanArticle(tMessageBase& Base, bool WantBody, ArticleScan& Scan);

// The identifier of the current message, without angle brackets: the
// second word of its MSGID kludge, or made from date, time, subject and
// text; "@" and the identifier host added when it has no "@".
std::string ArticleMessageId(tMessageBase& Base, const ArticleScan& Scan);
std::string ArticleMessageId(tMessageBase& Base);
// A new identifier: an 8-digit hexadecimal serial "@" the identifier host.
std::string NewMessageId();
// The first word of S (words end at tab, space and ";"); Rest gets what follows, trimmed.
std::string FirstWord(const std::string& S, std::string* Rest = nullptr);

// Finds messages of one base by identifier ("<id>"). The identifiers are
// read once and kept until the base changes (another area, or a different
// highest number or count of messages).
class ArticleIdCache {
 public:
  int32_t Find(tMessageBase& Base, int32_t AreaNum, const std::string& Text);
  void Forget() { Ids.clear(), Area = -1; }

 private:
  int32_t Area = -1, Highest = -1, Active = -1;
  std::map<std::string, int32_t> Ids;  // "<id>" to the first message carrying it
};

// The header lines of the current message (no empty line after them). An
// article without a Path line of its own gets one naming this server.
void AppendArticleHead(std::string& Out, tMessageBase& Base, const ArticleScan& Scan, std::string_view Group,
                       const std::string& Id, CharacterMaps& Maps);
// The body lines, dot-stuffed (no final "." line); Scan made WantBody.
void AppendArticleBody(std::string& Out, const ArticleScan& Scan, CharacterMaps& Maps);

// What overview lines and HDR show of a message: its header fields as the
// article's head shows them, and the article's size.
enum class ArticleField : uint8_t { Subject, From, Date, MessageId, References, Bytes, Lines, OtherHeader };
// The overview fields, in the order LIST OVERVIEW.FMT declares them.
inline constexpr ArticleField kOverviewFields[] = {ArticleField::Subject,    ArticleField::From,
                                                   ArticleField::Date,       ArticleField::MessageId,
                                                   ArticleField::References, ArticleField::Bytes,
                                                   ArticleField::Lines};
// The field a header name ("Subject", letter case ignored, no colon) or a
// metadata name (":bytes", ":lines"; "Bytes" and "Lines" as well) names.
ArticleField ArticleFieldNamed(std::string_view Name);

// The parts of one message that its article fields are made of.
struct ArticleSource {
  tMessageBase& Base;
  const ArticleScan& Scan;  // made WantBody when Bytes is wanted
  std::string_view Group;   // the Newsgroups line
  CharacterMaps& Maps;
  bool Counts;              // Bytes and Lines counted (else both 0)
};
// The field's value, tabs, line feeds and carriage returns as blanks:
// Bytes the octets of the whole article as ARTICLE sends it (head, empty
// line and body, CR LF and dot-stuffing included; without the status line
// and the final "."), Lines the body's lines, References empty when the
// article has none. Scratch is room for the work.
void AppendArticleField(std::string& Out, ArticleField Field, const ArticleSource& Source, std::string& Scratch);
// The value of header Name (no colon, letter case ignored) as the head
// shows it; empty when the head has none.
std::string ArticleHeaderValue(std::string_view Name, const ArticleSource& Source, std::string& Scratch);
// One overview line of the current message, number Number.
void AppendOverviewLine(std::string& Out, int32_t Number, const ArticleSource& Source, std::string& Scratch);
