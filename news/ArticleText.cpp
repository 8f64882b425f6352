/*
 * Renders the current message as header, body and overview text, converting author, subject and
 * body from the character set named by its CHRS kludge. The base has one reading position in its
 * text, shared by these routines: their scans start the text again first, so calling FindKludge,
 * or anything built on it, inside a reading loop would lose the caller's place. ArticleMessageId
 * serves both the overview line and the identifier cache, so the two agree on a message's
 * identifier.
 */
#include "news/ArticleText.h"

#include <cctype>

#include "mailgate/MailExport.h"
#include "mailgate/MailText.h"
#include "msgbase/FtnText.h"
#include "news/NewsSettings.h"
#include "runtime/NameCase.h"

namespace {

constexpr char kKludge = 1;
constexpr int32_t kKludgeLength = 255;
constexpr int32_t kTextLineLength = 80;

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == ';'; }

// Tabs, line feeds and carriage returns become blanks (overview fields).
std::string FieldText(std::string S) {
  // Tabs separate the overview columns, so one left inside a subject would shift the columns after
  // it.
  for (char& c : S)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return S;
}

std::string Charset(tMessageBase& Base) {
  std::string c = FirstWord(FindKludge(Base, "CHRS: "));
  return c.empty() ? "IBMPC" : c;
}

// One line of the text however long: the pieces of a wrapped line joined.
std::string ReadWholeLine(tMessageBase& Base) {
  std::string line = Base.ReadLine(kKludgeLength);
  while (Base.LastLineWrapped() && !Base.TextEnded()) line += Base.ReadLine(kKludgeLength);
  return line;
}

}  // namespace

// For "2:240/1 1234abcd" the result is "2:240/1" and Rest gets "1234abcd". Rest must not point at
// S, which is read again after Rest is written.
std::string FirstWord(const std::string& S, std::string* Rest) {
  size_t b = 0;
  while (b < S.size() && IsWordBreak(S[b])) ++b;
  size_t e = b;
  while (e < S.size() && !IsWordBreak(S[e])) ++e;
  if (Rest) *Rest = TrimBlanks(S.substr(e));
  return S.substr(b, e - b);
}

std::string FindKludge(tMessageBase& Base, const std::string& Key) {
  Base.StartText();
  std::string found;
  while (!Base.TextEnded()) {
    std::string line = ReadWholeLine(Base);
    // The size test guarantees the marker byte plus the key, so both substr calls stay in range. A
    // key with nothing after it gives the same empty result as no key.
    if (line.size() > Key.size() && line[0] == kKludge && UpperCase437(line.substr(1, Key.size())) == Key) {
      found = TrimBlanks(line.substr(1 + Key.size()));
      break;
    }
  }
  Base.StartText();
  return found;
}

// The second word of the MSGID text is the identifier. Without one, it is built from the letters
// and digits of the date, the time, five subject characters and the third character of up to ten
// lines. No random part goes in, so an unchanged message gets the same identifier each time.
std::string ArticleMessageId(tMessageBase& Base) {
  std::string rest;
  FirstWord(FindKludge(Base, "MSGID:"), &rest);
  std::string id = FirstWord(rest);
  if (id.empty()) {
    Base.StartText();
    std::string thirds;
    while (!Base.TextEnded()) {
      std::string line = Base.ReadTextLine(kTextLineLength);
      if (line.size() >= 3) thirds.push_back(line[2]);
    }
    Base.StartText();
    std::string raw = Base.GetDateText() + Base.GetTimeText() + Base.GetSubject().substr(0, 5) + thirds.substr(0, 10);
    for (char c : raw)
      if (std::isalnum(static_cast<unsigned char>(c))) id.push_back(c);
  }
  if (id.find('@') == std::string::npos) id += std::string("@") + kIdentifierHost;
  return id;
}

std::string NewMessageId() {
  std::string line = MakeMsgIdLine(NetAddress{});
  return line.substr(line.rfind(' ') + 1) + "@" + kIdentifierHost;
}

int32_t ArticleIdCache::Find(tMessageBase& Base, int32_t AreaNum, const std::string& Text) {
  const int32_t highest = Base.GetHighestNumber(), active = Base.GetActiveCount();
  // A rebuild walks the whole base and moves its current message, while a cached answer does not,
  // so callers can't rely on the position afterwards.
  if (AreaNum != Area || highest != Highest || active != Active) {
    Ids.clear();
    Area = AreaNum, Highest = highest, Active = active;
    for (Base.SeekFrom(0); Base.Found(); Base.SeekNext()) {
      Base.ReadHeader();
      Base.StartText();
      Ids.emplace("<" + ArticleMessageId(Base) + ">", Base.GetMessageNumber());
    }
  }
  auto it = Ids.find(Text);
  return it == Ids.end() ? -1 : it->second;
}

void AppendArticleHead(std::string& Out, tMessageBase& Base, const std::string& Group, const std::string& Id,
                       CharacterMaps& Maps) {
  const std::string charset = Charset(Base);
  std::string from = Base.GetFromName(), subject = Base.GetSubject();
  Maps.ConvertOut(from, charset);
  Maps.ConvertOut(subject, charset);
  NetAddress orig{};
  Base.GetOrigAddress(orig);
  AppendLine("X-News-Server: " + NewsServerBanner(), Out);
  AppendLine("Date: " + InternetDate(Base.GetDateText(), Base.GetTimeText()), Out);
  AppendLine("Message-ID: <" + HeaderText(Id) + ">", Out);
  AppendLine("From: " + MakeMailAddress(HeaderText(from), NewsMailDomain(), orig), Out);
  AppendLine("Newsgroups: " + Group, Out);
  AppendLine("Subject: " + HeaderText(subject), Out);
  Base.StartText();
  static const std::string kPosted = std::string(1, kKludge) + "RFC850-";
  while (!Base.TextEnded()) {
    std::string line = ReadWholeLine(Base);
    // A line "RFC850-Path: x" after the marker byte goes out as "Path: x". Unlike in FindKludge,
    // the comparison is case-sensitive.
    if (line.size() > kPosted.size() && line.compare(0, kPosted.size(), kPosted) == 0)
      AppendLine(HeaderText(line.substr(kPosted.size())), Out);
  }
}

void AppendArticleBody(std::string& Out, tMessageBase& Base, CharacterMaps& Maps) {
  Base.StartText();
  std::string charset = "IBMPC";
  while (!Base.TextEnded()) {
    std::string line = Base.ReadLine(kTextLineLength);
    if (!line.empty() && line[0] == kKludge) {
      // The set applies from here on; lines before this kludge go out as IBMPC.
      if (line.size() >= 7 && UpperCase437(line.substr(1, 6)) == "CHRS: ") charset = FirstWord(line.substr(7));
      continue;
    }
    // A lone "." ends an article in NNTP, so ".sig" is sent as "..sig" and the reader drops the
    // extra dot.
    if (!line.empty() && line[0] == '.') line.insert(line.begin(), '.');
    Maps.ConvertOut(line, charset);
    AppendLine(line, Out);
  }
}

void AppendOverviewLine(std::string& Out, tMessageBase& Base, int32_t Number, bool Counts, CharacterMaps& Maps) {
  const std::string charset = Charset(Base);
  std::string subject = Base.GetSubject(), author = Base.GetFromName();
  Maps.ConvertOut(subject, charset);
  Maps.ConvertOut(author, charset);
  int64_t bytes = 0, lines = 0;
  if (Counts) {
    Base.StartText();
    while (!Base.TextEnded()) {
      bytes += int64_t(Base.ReadTextLine(kTextLineLength).size());
      ++lines;
    }
  }
  // Nine columns: the sixth and ninth are a fixed 0, and without Counts the byte and line columns
  // are 0 too.
  Out += std::to_string(Number) + '\t' + FieldText(subject) + '\t' + FieldText(author) + '\t' +
         FieldText(InternetDate(Base.GetDateText(), Base.GetTimeText())) + "\t<" + FieldText(ArticleMessageId(Base)) +
         ">\t0\t" + std::to_string(bytes) + '\t' + std::to_string(lines) + "\t0\r\n";
}
