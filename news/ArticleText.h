// BBS messages as news articles: the identifier of a message, its search
// by identifier, the header and body lines and the overview line. Every
// function reads the current message of a base through tMessageBase and
// appends whole lines (CR LF) to a reply text; nothing here touches a
// socket.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "msgbase/MessageBase.h"
#include "news/CharacterMaps.h"

// Text after Key (upper case) of the first kludge line starting with it,
// trimmed; empty when absent. Kludge lines are read whole, however long,
// so a long MSGID keeps its identifier. The text is
// started again before returning.
std::string FindKludge(tMessageBase& Base, const std::string& Key);
// The identifier of the current message, without angle brackets.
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

// The header lines of the current message (no empty line after them).
void AppendArticleHead(std::string& Out, tMessageBase& Base, const std::string& Group, const std::string& Id,
                       CharacterMaps& Maps);
// The body lines, dot-stuffed (no final "." line).
void AppendArticleBody(std::string& Out, tMessageBase& Base, CharacterMaps& Maps);
// One overview line of the current message, number Number, with its byte
// and line counts when Counts is set.
void AppendOverviewLine(std::string& Out, tMessageBase& Base, int32_t Number, bool Counts, CharacterMaps& Maps);
