/*
 * Turns stored messages into news article text. ScanArticle reads the current message's text once
 * into an ArticleScan; the head, body, field and overview functions then combine that scan with
 * header fields taken from the base, so the base must still stand on the scanned message when they
 * run. Body text stays in its stored character set, with the offsets where the set changes, and is
 * converted only on output. ArticleBytes walks the same pieces as AppendArticleBody but adds up
 * sizes, so a change to one must be made in the other.
 */
#include "server/ArticleText.h"

#include <cctype>

#include "msgbase/FtnText.h"
#include "server/NewsSettings.h"
#include "runtime/NameCase.h"
#include "text/InternetDate.h"
#include "text/InternetText.h"
#include "text/MailAddress.h"
#include "text/TextTrim.h"

namespace {

constexpr char kKludge = 1;
constexpr int32_t kLongestPiece = 255;
constexpr int32_t kTextLineLength = 80;
constexpr size_t kThirdsKept = 10;
constexpr size_t kKeptBodyRoom = 256 * 1024;  // a session keeps no more room for the next article
// Compared with letter case in ScanArticle, unlike the kludge names that go through KludgeValue.
const std::string kPostedMark = "RFC850-";

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == ';'; }

// S appended to Out with tabs, line feeds and carriage returns as blanks (overview fields).
void AppendField(std::string_view S, std::string& Out) {
  // Only the part appended here is blanked. Out may already hold the tabs that separate the fields
  // of an overview line, and those must survive.
  const size_t start = Out.size();
  Out.append(S);
  for (size_t i = start; i < Out.size(); ++i)
    if (Out[i] == '\t' || Out[i] == '\n' || Out[i] == '\r') Out[i] = ' ';
}

// The text after Key when Line (without its byte 1) starts with it, letter
// case ignored (Key is upper case).
bool KludgeValue(std::string_view Line, std::string_view Key, std::string& Value) {
  // The length test keeps Line[i] in range below. Value is left untouched when the key does not
  // match.
  if (Line.size() < Key.size()) return false;
  for (size_t i = 0; i < Key.size(); ++i)
    if (UpCase437(Line[i]) != Key[i]) return false;
  Value = TrimBlanksAndTabs(std::string(Line.substr(Key.size())));
  return true;
}

// The "Date:" text of a message. Messages of a group often share their
// date and time, so the last one made on this thread is kept.
const std::string& DateOf(tMessageBase& Base) {
  // The test for an empty lastText makes the first call build the text even if date and time are
  // both empty. The result refers to this thread's kept string, which a later call with another
  // date overwrites, so callers copy it at once.
  thread_local std::string lastDate, lastTime, lastText;
  const std::string date = Base.GetDateText(), time = Base.GetTimeText();
  if (date != lastDate || time != lastTime || lastText.empty()) {
    lastText = InternetDate(date, time);
    lastDate = date, lastTime = time;
  }
  return lastText;
}

}  // namespace

std::string FirstWord(const std::string& S, std::string* Rest) {
  // For "2:280/5 1234abcd" the word is "2:280/5" and Rest "1234abcd". A ";" that ends the word
  // stays at the front of Rest, where a further FirstWord call skips it. S without any word gives
  // an empty word and an empty Rest.
  size_t b = 0;
  while (b < S.size() && IsWordBreak(S[b])) ++b;
  size_t e = b;
  while (e < S.size() && !IsWordBreak(S[e])) ++e;
  std::string word = S.substr(b, e - b);
  if (Rest) *Rest = TrimBlanksAndTabs(S.substr(e));  // Rest may be S itself
  return word;
}

void ArticleScan::Clear() {
  MsgId.clear();
  Charset.clear();
  Posted.clear();
  // clear() would keep the allocation, so a buffer grown past the limit is swapped with an empty
  // string to release it.
  if (BodyText.capacity() > kKeptBodyRoom) std::string().swap(BodyText);
  if (Kludge.capacity() > kKeptBodyRoom) std::string().swap(Kludge);
  BodyText.clear();
  Changes.clear();
  Bytes = Lines = 0;
  Thirds.clear();
}

void ScanArticle(tMessageBase& Base, bool WantBody, ArticleScan& Scan) {
  Scan.Clear();
  // Flags rather than tests for empty text: a first MSGID or CHRS kludge with an empty value still
  // counts as the first, and later ones do not replace it.
  bool haveId = false, haveCharset = false;
  std::string& body = Scan.BodyText;
  // A line read whole goes into the counts.
  auto count = [&Scan](std::string_view line) {
    ++Scan.Lines;
    Scan.Bytes += int64_t(line.size());
    // Feeds the fallback identifier: "abcdef" gives "c", and a line shorter than three characters
    // gives nothing.
    if (line.size() >= 3 && Scan.Thirds.size() < kThirdsKept) Scan.Thirds.push_back(line[2]);
  };
  Base.StartText();
  while (!Base.TextEnded()) {
    // Each line is read onto the end of the body and stays there when it is a body line.
    const size_t start = body.size();
    Base.ReadLineOnto(body, kTextLineLength);
    if (body.size() > start && body[start] == kKludge) {
      std::string& line = Scan.Kludge;
      // The first piece was read onto the body, so it is moved out and the body cut back before
      // the wrapped pieces are joined to it. Otherwise the kludge would be sent as article text.
      line.assign(body, start);
      body.resize(start);
      while (Base.LastLineWrapped() && !Base.TextEnded()) Base.ReadLineOnto(line, kLongestPiece);
      const std::string_view text = std::string_view(line).substr(1);
      std::string value;
      if (!haveId && KludgeValue(text, "MSGID:", value)) Scan.MsgId = value, haveId = true;
      if (KludgeValue(text, "CHRS: ", value)) {
        if (!haveCharset) Scan.Charset = FirstWord(value), haveCharset = true;
        // The offset is where the next body line will begin. Each CHRS kludge adds a change, while
        // Charset, used for the header fields, keeps just the first.
        if (WantBody) Scan.Changes.push_back({body.size(), FirstWord(value)});
      }
      // Byte 1 and the mark are dropped and the rest is kept as a complete header line:
      // "RFC850-Organization: X" is kept as "Organization: X". A mark with nothing after it is
      // ignored.
      if (text.compare(0, kPostedMark.size(), kPostedMark) == 0 && text.size() > kPostedMark.size())
        Scan.Posted.emplace_back(text.substr(kPostedMark.size()));
      // A kludge at the very end is the last line a text reader returns.
      if (Base.TextEnded()) count(line);
      continue;
    }
    // Counted before dot-stuffing and CR LF are added, so Scan.Bytes is the plain text length and
    // not the size sent.
    count(std::string_view(body).substr(start));
    if (!WantBody) {
      // Cutting the line off again keeps the buffer at one line when just the identifier or counts
      // are wanted.
      body.resize(start);
    } else {
      // A line with a lone "." ends a multi-line news reply, so a leading dot is doubled: "."
      // becomes ".." and ".dot" becomes "..dot".
      if (body.size() > start && body[start] == '.') body.insert(start, 1, '.');
      body += "\r\n";
    }
  }
  if (Scan.Charset.empty()) Scan.Charset = "IBMPC";
}

std::string ArticleMessageId(tMessageBase& Base, const ArticleScan& Scan) {
  std::string rest;
  // The first word of the kludge is dropped and the second becomes the identifier.
  FirstWord(Scan.MsgId, &rest);
  std::string id = FirstWord(rest);
  if (id.empty()) {
    // The subject is cut to five characters before the filter below, so blanks or punctuation
    // among them shorten its share of the identifier.
    const std::string raw = Base.GetDateText() + Base.GetTimeText() + Base.GetSubject().substr(0, 5) + Scan.Thirds;
    for (char c : raw)
      if (std::isalnum(static_cast<unsigned char>(c))) id.push_back(c);
  }
  if (id.find('@') == std::string::npos) id += std::string("@") + kIdentifierHost;
  return id;
}

std::string ArticleMessageId(tMessageBase& Base) {
  ArticleScan scan;
  ScanArticle(Base, false, scan);
  return ArticleMessageId(Base, scan);
}

std::string NewMessageId() {
  std::string line = MakeMsgIdLine(NetAddress{});
  // Takes what follows the last space. Without a space, rfind gives npos, npos + 1 wraps to 0 and
  // the whole line is used.
  return line.substr(line.rfind(' ') + 1) + "@" + kIdentifierHost;
}

// A rebuild scans every message and leaves the base moved off its current one; a lookup in the
// kept map does not move it. Callers therefore cannot count on the position afterwards. The result
// is a message number, or -1 when Text is unknown.
int32_t ArticleIdCache::Find(tMessageBase& Base, int32_t AreaNum, const std::string& Text) {
  const int32_t highest = Base.GetHighestNumber(), active = Base.GetActiveCount();
  if (AreaNum != Area || highest != Highest || active != Active) {
    Ids.clear();
    Area = AreaNum, Highest = highest, Active = active;
    for (Base.SeekFrom(0); Base.Found(); Base.SeekNext()) {
      Base.ReadHeader();
      // emplace does not replace an existing key, so among messages with the same identifier the
      // first one wins.
      Ids.emplace("<" + ArticleMessageId(Base) + ">", Base.GetMessageNumber());
    }
  }
  auto it = Ids.find(Text);
  return it == Ids.end() ? -1 : it->second;
}

namespace {

// The value of the first posted header line named Name (letter case
// ignored), trimmed; empty when none.
std::string PostedHeader(const ArticleScan& Scan, std::string_view Name) {
  for (const std::string& line : Scan.Posted) {
    // The colon must follow the name directly, so "References" does not match a line that begins
    // "References-Old:".
    if (line.size() <= Name.size() || line[Name.size()] != ':') continue;
    bool same = true;
    for (size_t i = 0; same && i < Name.size(); ++i) same = UpCase437(line[i]) == UpCase437(Name[i]);
    if (same) return TrimBlanksAndTabs(line.substr(Name.size() + 1));
  }
  return {};
}

// Takes the same steps as the From line in AppendArticleHead, so that overview and article show
// the same author.
std::string AuthorOf(const ArticleSource& S) {
  std::string from = S.Base.GetFromName();
  S.Maps.ConvertOut(from, S.Scan.Charset);
  NetAddress orig{};
  S.Base.GetOrigAddress(orig);
  return MakeMailAddress(HeaderText(from), NewsMailDomain(), orig);
}

std::string SubjectOf(const ArticleSource& S) {
  std::string subject = S.Base.GetSubject();
  S.Maps.ConvertOut(subject, S.Scan.Charset);
  return HeaderText(subject);
}

// The octets ARTICLE sends of the message: head, empty line, body.
int64_t ArticleBytes(const ArticleSource& S, std::string& Scratch) {
  Scratch.clear();
  AppendArticleHead(Scratch, S.Base, S.Scan, S.Group, ArticleMessageId(S.Base, S.Scan), S.Maps);
  // The 2 is the CR LF of the empty line between head and body.
  int64_t bytes = int64_t(Scratch.size()) + 2;
  const std::string_view body = S.Scan.BodyText;
  // Body text ahead of the first CHRS kludge is mapped as IBMPC, even though the header fields
  // already use Scan.Charset. With changes at 100 and 250 the pieces are 0 to 100, 100 to 250 and
  // 250 to the end, each sized with the map in force before its closing change.
  const CharacterMapRecord* map = S.Maps.OutMap("IBMPC");
  size_t at = 0;
  for (const ArticleScan::CharsetChange& change : S.Scan.Changes) {
    bytes += int64_t(MappedSize(map, body.substr(at, change.At - at)));
    map = S.Maps.OutMap(change.Charset);
    at = change.At;
  }
  return bytes + int64_t(MappedSize(map, body.substr(at)));
}

bool SameHeaderName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpCase437(A[i]) != UpCase437(B[i])) return false;
  return true;
}

}  // namespace

void AppendArticleHead(std::string& Out, tMessageBase& Base, const ArticleScan& Scan, std::string_view Group,
                       const std::string& Id, CharacterMaps& Maps) {
  std::string from = Base.GetFromName(), subject = Base.GetSubject();
  Maps.ConvertOut(from, Scan.Charset);
  Maps.ConvertOut(subject, Scan.Charset);
  NetAddress orig{};
  Base.GetOrigAddress(orig);
  Out += "X-News-Server: ";
  AppendNewsServerBanner(Out);
  Out += "\r\nDate: ";
  Out += DateOf(Base);
  Out += "\r\nMessage-ID: <";
  AppendHeaderText(Id, Out);
  Out += ">\r\nFrom: ";
  Out += MakeMailAddress(HeaderText(from), NewsMailDomain(), orig);
  Out += "\r\nNewsgroups: ";
  Out += Group;
  Out += "\r\nSubject: ";
  AppendHeaderText(subject, Out);
  Out += "\r\n";
  bool hasPath = false;
  // Posted lines go out in stored order after the generated ones, and a posted Path line
  // suppresses the default below.
  for (const std::string& line : Scan.Posted) {
    AppendHeaderText(line, Out);
    Out += "\r\n";
    hasPath = hasPath || (line.size() > 5 && SameHeaderName(std::string_view(line).substr(0, 5), "Path:"));
  }
  if (!hasPath) {
    Out += "Path: ";
    Out += kIdentifierHost;
    Out += "!not-for-mail\r\n";
  }
}

void AppendArticleBody(std::string& Out, const ArticleScan& Scan, CharacterMaps& Maps) {
  const std::string_view body = Scan.BodyText;
  const CharacterMapRecord* map = Maps.OutMap("IBMPC");
  size_t at = 0;
  for (const ArticleScan::CharsetChange& change : Scan.Changes) {
    AppendMapped(map, body.substr(at, change.At - at), Out);
    map = Maps.OutMap(change.Charset);
    at = change.At;
  }
  AppendMapped(map, body.substr(at), Out);
}

// A name outside the table gives OtherHeader, for which AppendArticleField appends nothing;
// ArticleHeaderValue can look such a name up in the head.
ArticleField ArticleFieldNamed(std::string_view Name) {
  static const struct {
    const char* Name;
    ArticleField Field;
  } kNames[] = {{"Subject", ArticleField::Subject},       {"From", ArticleField::From},
                {"Date", ArticleField::Date},             {"Message-ID", ArticleField::MessageId},
                {"References", ArticleField::References}, {":bytes", ArticleField::Bytes},
                {"Bytes", ArticleField::Bytes},           {":lines", ArticleField::Lines},
                {"Lines", ArticleField::Lines}};
  for (const auto& n : kNames)
    if (SameHeaderName(Name, n.Name)) return n.Field;
  return ArticleField::OtherHeader;
}

void AppendArticleField(std::string& Out, ArticleField Field, const ArticleSource& S, std::string& Scratch) {
  switch (Field) {
    case ArticleField::Subject: AppendField(SubjectOf(S), Out); break;
    case ArticleField::From: AppendField(AuthorOf(S), Out); break;
    case ArticleField::Date: AppendField(DateOf(S.Base), Out); break;
    case ArticleField::MessageId:
      Out += '<';
      AppendField(HeaderText(ArticleMessageId(S.Base, S.Scan)), Out);
      Out += '>';
      break;
    case ArticleField::References: AppendField(HeaderText(PostedHeader(S.Scan, "References")), Out); break;
    // Scratch is used for this field alone. Without Counts the head is not built and the body not
    // measured.
    case ArticleField::Bytes: Out += std::to_string(S.Counts ? ArticleBytes(S, Scratch) : 0); break;
    case ArticleField::Lines: Out += std::to_string(S.Counts ? S.Scan.Lines : 0); break;
    case ArticleField::OtherHeader: break;
  }
}

// Builds the whole head and searches it, so the value is the one ARTICLE would show, generated
// lines included. The first matching line wins.
std::string ArticleHeaderValue(std::string_view Name, const ArticleSource& S, std::string& Scratch) {
  Scratch.clear();
  AppendArticleHead(Scratch, S.Base, S.Scan, S.Group, ArticleMessageId(S.Base, S.Scan), S.Maps);
  for (size_t at = 0; at < Scratch.size();) {
    const size_t end = Scratch.find("\r\n", at);
    const std::string_view line = std::string_view(Scratch).substr(at, end - at);
    if (line.size() > Name.size() && line[Name.size()] == ':' && SameHeaderName(line.substr(0, Name.size()), Name)) {
      std::string value;
      AppendField(line.substr(Name.size() + 1), value);
      return TrimBlanksAndTabs(value);
    }
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return {};
}

void AppendOverviewLine(std::string& Out, int32_t Number, const ArticleSource& Source, std::string& Scratch) {
  Out += std::to_string(Number);
  // The tab is written even when the field is empty, which keeps every later field in its column.
  for (ArticleField field : kOverviewFields) {
    Out += '\t';
    AppendArticleField(Out, field, Source, Scratch);
  }
  Out += "\r\n";
}
