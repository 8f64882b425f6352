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
const std::string kPostedMark = "RFC850-";

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == ';'; }

// S appended to Out with tabs, line feeds and carriage returns as blanks (overview fields).
void AppendField(std::string_view S, std::string& Out) {
  const size_t start = Out.size();
  Out.append(S);
  for (size_t i = start; i < Out.size(); ++i)
    if (Out[i] == '\t' || Out[i] == '\n' || Out[i] == '\r') Out[i] = ' ';
}

// The text after Key when Line (without its byte 1) starts with it, letter
// case ignored (Key is upper case).
bool KludgeValue(std::string_view Line, std::string_view Key, std::string& Value) {
  if (Line.size() < Key.size()) return false;
  for (size_t i = 0; i < Key.size(); ++i)
    if (UpCase437(Line[i]) != Key[i]) return false;
  Value = TrimBlanksAndTabs(std::string(Line.substr(Key.size())));
  return true;
}

// The "Date:" text of a message. Messages of a group often share their
// date and time, so the last one made on this thread is kept.
const std::string& DateOf(tMessageBase& Base) {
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
  size_t b = 0;
  while (b < S.size() && IsWordBreak(S[b])) ++b;
  size_t e = b;
  while (e < S.size() && !IsWordBreak(S[e])) ++e;
  if (Rest) *Rest = TrimBlanksAndTabs(S.substr(e));
  return S.substr(b, e - b);
}

void ArticleScan::Clear() {
  MsgId.clear();
  Charset.clear();
  Posted.clear();
  if (BodyText.capacity() > kKeptBodyRoom) std::string().swap(BodyText);
  if (Kludge.capacity() > kKeptBodyRoom) std::string().swap(Kludge);
  BodyText.clear();
  Changes.clear();
  Bytes = Lines = 0;
  Thirds.clear();
}

void ScanArticle(tMessageBase& Base, bool WantBody, ArticleScan& Scan) {
  Scan.Clear();
  bool haveId = false, haveCharset = false;
  std::string& body = Scan.BodyText;
  // A line read whole goes into the counts.
  auto count = [&Scan](std::string_view line) {
    ++Scan.Lines;
    Scan.Bytes += int64_t(line.size());
    if (line.size() >= 3 && Scan.Thirds.size() < kThirdsKept) Scan.Thirds.push_back(line[2]);
  };
  Base.StartText();
  while (!Base.TextEnded()) {
    // Each line is read onto the end of the body and stays there when it is a body line.
    const size_t start = body.size();
    Base.ReadLineOnto(body, kTextLineLength);
    if (body.size() > start && body[start] == kKludge) {
      std::string& line = Scan.Kludge;
      line.assign(body, start);
      body.resize(start);
      while (Base.LastLineWrapped() && !Base.TextEnded()) Base.ReadLineOnto(line, kLongestPiece);
      const std::string_view text = std::string_view(line).substr(1);
      std::string value;
      if (!haveId && KludgeValue(text, "MSGID:", value)) Scan.MsgId = value, haveId = true;
      if (KludgeValue(text, "CHRS: ", value)) {
        if (!haveCharset) Scan.Charset = FirstWord(value), haveCharset = true;
        if (WantBody) Scan.Changes.push_back({body.size(), FirstWord(value)});
      }
      if (text.compare(0, kPostedMark.size(), kPostedMark) == 0 && text.size() > kPostedMark.size())
        Scan.Posted.emplace_back(text.substr(kPostedMark.size()));
      // A kludge at the very end is the last line a text reader returns.
      if (Base.TextEnded()) count(line);
      continue;
    }
    count(std::string_view(body).substr(start));
    if (!WantBody) {
      body.resize(start);
    } else {
      if (body.size() > start && body[start] == '.') body.insert(start, 1, '.');
      body += "\r\n";
    }
  }
  if (Scan.Charset.empty()) Scan.Charset = "IBMPC";
}

std::string ArticleMessageId(tMessageBase& Base, const ArticleScan& Scan) {
  std::string rest;
  FirstWord(Scan.MsgId, &rest);
  std::string id = FirstWord(rest);
  if (id.empty()) {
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
  return line.substr(line.rfind(' ') + 1) + "@" + kIdentifierHost;
}

int32_t ArticleIdCache::Find(tMessageBase& Base, int32_t AreaNum, const std::string& Text) {
  const int32_t highest = Base.GetHighestNumber(), active = Base.GetActiveCount();
  if (AreaNum != Area || highest != Highest || active != Active) {
    Ids.clear();
    Area = AreaNum, Highest = highest, Active = active;
    for (Base.SeekFrom(0); Base.Found(); Base.SeekNext()) {
      Base.ReadHeader();
      Ids.emplace("<" + ArticleMessageId(Base) + ">", Base.GetMessageNumber());
    }
  }
  auto it = Ids.find(Text);
  return it == Ids.end() ? -1 : it->second;
}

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
  for (const std::string& line : Scan.Posted) {
    AppendHeaderText(line, Out);
    Out += "\r\n";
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

void AppendOverviewLine(std::string& Out, tMessageBase& Base, const ArticleScan& Scan, int32_t Number, bool Counts,
                        CharacterMaps& Maps) {
  std::string subject = Base.GetSubject(), author = Base.GetFromName();
  Maps.ConvertOut(subject, Scan.Charset);
  Maps.ConvertOut(author, Scan.Charset);
  Out += std::to_string(Number);
  Out += '\t';
  AppendField(subject, Out);
  Out += '\t';
  AppendField(author, Out);
  Out += '\t';
  AppendField(DateOf(Base), Out);
  Out += "\t<";
  AppendField(ArticleMessageId(Base, Scan), Out);
  Out += ">\t0\t";
  Out += std::to_string(Counts ? Scan.Bytes : 0);
  Out += '\t';
  Out += std::to_string(Counts ? Scan.Lines : 0);
  Out += "\t0\r\n";
}
