// The list commands of a news session: LIST and its keywords, NEWGROUPS,
// NEWNEWS and DATE.
#include <ctime>

#include "text/InternetText.h"
#include "server/NewsAccess.h"
#include "server/NewsSettings.h"
#include "server/NntpSession.h"
#include "server/Wildmat.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"

namespace {

// Answers the news commands that describe the server rather than one article, by appending a
// status line and then data lines to Out. LIST and NEWNEWS walk the published areas and, where
// they need message data, open each area's message base in turn and close it before the next.
// Client dates and message dates are both reduced to seconds since 1970, so NEWNEWS can compare
// them directly. Arguments and login are checked before the status line is appended, because a
// refusal has to take its place. A lone "." ends each multi-line reply.
const char* const kOverviewFormat[] = {"Subject:", "From:", "Date:", "Message-ID:",
                                       "References:", "Bytes:", "Lines:", "."};
// HDR takes every header, and the two metadata items.
const char* const kHeaderList[] = {":", ":bytes", ":lines", "."};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its very end and month lengths follow
  // one formula. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to round down to
  // its 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

bool AllDigits(const std::string& S) {
  for (char c : S)
    if (c < '0' || c > '9') return false;
  // An empty string is refused too, so callers can pass an accepted short field straight to
  // std::stoi.
  return !S.empty();
}

// NEWNEWS's and NEWGROUPS's "yymmdd hhmmss [GMT]" (or "yyyymmdd") as
// seconds since 1970; the server's local time without "GMT". Two-digit
// years go to the nearest century, as the protocol has it.
bool ParseSince(const std::string& Date, const std::string& Time, const std::string& Zone, int64_t& Since) {
  // With digits and lengths settled here, the substr and std::stoi calls below cannot throw.
  if (!AllDigits(Date) || (Date.size() != 6 && Date.size() != 8) || !AllDigits(Time) || Time.size() != 6)
    return false;
  if (!Zone.empty() && UpperCase437(Zone) != "GMT") return false;
  // Month and day are the last four digits, so what precedes them is a year of two or four digits.
  int year = std::stoi(Date.substr(0, Date.size() - 4));
  const int month = std::stoi(Date.substr(Date.size() - 4, 2)), day = std::stoi(Date.substr(Date.size() - 2));
  const int hour = std::stoi(Time.substr(0, 2)), minute = std::stoi(Time.substr(2, 2)),
            second = std::stoi(Time.substr(4, 2));
  // Second 60 is let through for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  if (Date.size() == 6) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int thisYear = utc.tm_year + 1900, century = thisYear / 100 * 100;
    // If this year is 2024, "74" stays 2074, while "75" becomes 2075, lies more than 50 years
    // ahead and drops to 1975. The second test serves late years of a century: in 2090, "10" gives
    // 2010 and moves up to 2110.
    year += century;
    if (year > thisYear + 50) year -= 100;
    if (year <= thisYear - 50) year += 100;
  }
  if (Zone.empty())
    Since = DateToUnix(second, minute, hour, day, month, year);
  else
    Since = DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// A message's "MM-DD-YY" and "HH:II" as seconds since 1970; the last one
// made is kept, as a group's messages often share their date.
int64_t MessageTime(tMessageBase& Base) {
  // The cache is per thread, so sessions on different threads need no lock. The caller must have
  // called ReadHeader for the current message, as both texts come from it.
  thread_local std::string lastDate, lastTime;
  thread_local int64_t last = 0;
  const std::string date = Base.GetDateText(), time = Base.GetTimeText();
  if (date != lastDate || time != lastTime) {
    // A field that is cut short or not numeric counts as 0 instead of making std::stoi throw.
    auto field = [](const std::string& s, size_t at) {
      return at + 2 <= s.size() && AllDigits(s.substr(at, 2)) ? std::stoi(s.substr(at, 2)) : 0;
    };
    int year = field(date, 6);
    // Two-digit years pivot at 80: "79" is 2079 and "80" is 1980.
    year += year < 80 ? 2000 : 1900;
    last = DateToUnix(0, field(time, 3), field(time, 0), field(date, 3), field(date, 0), year);
    lastDate = date, lastTime = time;
  }
  return last;
}

}  // namespace

void NntpSession::DoList(const std::string& A, tMessageBase*, std::string& Out) {
  std::string wildmat;
  const std::string keyword = UpperCase437(FirstWord(A, &wildmat));
  if (keyword == "OVERVIEW.FMT") {
    Reply(215, Out);
    // The table's last entry is ".", so this loop also ends the reply; the same holds for the
    // header list.
    for (const char* line : kOverviewFormat) AppendLine(line, Out);
    return;
  }
  if (keyword == "HEADERS") {
    Reply(215, Out);
    for (const char* line : kHeaderList) AppendLine(line, Out);
    return;
  }
  if (keyword == "DISTRIB.PATS") {
    AppendLine("503 Data item not stored", Out);
    return;
  }
  enum class Form { Active, Newsgroups, ActiveTimes } form;
  if (keyword.empty() || keyword == "ACTIVE")
    form = Form::Active;
  else if (keyword == "NEWSGROUPS")
    form = Form::Newsgroups;
  else if (keyword == "ACTIVE.TIMES")
    form = Form::ActiveTimes;
  else {
    Reply(501, Out);
    return;
  }
  // Without this setting every published group that matches is listed, even to a reader who has
  // not logged in.
  const bool filtered = ServerFlag(kServerListNeedsLogin);
  if (filtered && !Authenticated) {
    Reply(480, Out);
    Log('!', "Listing of groups denied - not authenticated");
    return;
  }
  Reply(215, Out);
  for (const PublishedArea& p : ReadPublishedAreas()) {
    const MessageAreaRecord& area = p.Area;
    const MessageAreaExtRecord& ext = p.Ext;
    const std::string group = ext.NewsGroup.Get();
    if (!wildmat.empty() && !WildmatMatches(wildmat, group, LetterCase::Ignored)) continue;
    // A group whose access level lets anyone read stays listed; the others also need the user's
    // own access to the area.
    if (filtered && ReadNeedsLogin(AccessLevelOf(ext)) && !CheckAreaAccess(User, area, true)) continue;
    if (form == Form::Newsgroups) {
      AppendLine(group + "\t" + HeaderText(area.Name.Get()), Out);
      continue;
    }
    // These zeros stand when the base cannot be opened or holds no message, so the group still
    // gets its line.
    int32_t high = 0, low = 0;
    int64_t created = 0;
    std::unique_ptr<tMessageBase> base;
    if (OpenMessageBase(base, MakeMessageBasePath(area.AreaNum.Get(), area.BasePath.Get(), area.Attribute,
                                                  ext.ExtAttribute))) {
      high = base->GetHighestNumber();
      // Seeking from 1 lands on the first message present, whose number need not be 1. ReadHeader
      // must come before MessageTime.
      base->SeekFrom(1);
      if (base->Found()) {
        base->ReadHeader();
        low = base->GetMessageNumber();
        created = MessageTime(*base);
      }
      CloseMessageBase(base);
    }
    if (form == Form::ActiveTimes) {
      // When the group began: its first message's date, as nothing else keeps one.
      AppendLine(group + " " + std::to_string(created < 0 ? 0 : created) + " " + NewsMailDomain(), Out);
      continue;
    }
    // The flag follows the group's access level, not this user's rights.
    const char* posting = ListedAsPosting(AccessLevelOf(ext)) ? "y" : "n";
    AppendLine(group + " " + std::to_string(high) + " " + std::to_string(low) + " " + posting, Out);
  }
  Out += ".\r\n";
}

// The argument is not looked at: the reply is always an empty list.
void NntpSession::DoNewGroups(const std::string&, tMessageBase*, std::string& Out) {
  Reply(231, Out);
  Out += ".\r\n";
}

void NntpSession::DoDate(const std::string&, tMessageBase*, std::string& Out) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The time is sent in UTC, so it does not depend on the server's time zone.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "111 %Y%m%d%H%M%S", &utc);
  AppendLine(text, Out);
}

// The Message-IDs of the articles written since the date, in the groups
// that match the wildmat and that the reader may read.
void NntpSession::DoNewNews(const std::string& A, tMessageBase*, std::string& Out) {
  std::string rest, more, zone;
  const std::string wildmat = FirstWord(A, &rest);
  // Each call takes one word off rest, so date must be read before time, and the zone after both.
  const std::string date = FirstWord(rest, &rest), time = FirstWord(rest, &rest);
  zone = FirstWord(rest, &more);
  int64_t since = 0;
  if (wildmat.empty() || !ParseSince(date, time, zone, since)) {
    Reply(501, Out);
    return;
  }
  Reply(230, Out);
  for (const PublishedArea& p : ReadPublishedAreas()) {
    if (!WildmatMatches(wildmat, p.Ext.NewsGroup.Get(), LetterCase::Ignored) || !MayRead(p.Area, p.Ext)) continue;
    std::unique_ptr<tMessageBase> base;
    if (!OpenMessageBase(base, MakeMessageBasePath(p.Area.AreaNum.Get(), p.Area.BasePath.Get(), p.Area.Attribute,
                                                   p.Ext.ExtAttribute)))
      continue;
    base->BeginReadBatch();
    const bool sysop = Authenticated && IsAreaSysop(User, p.Area);
    for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
      base->ReadHeader();
      // Older messages are skipped rather than ending the scan, so the result does not rely on
      // messages being stored in date order. The test comes before ScanArticle to spare that work.
      if (MessageTime(*base) < since) continue;
      if (!CanReadMessage(User, base->IsPrivate(), sysop, base->GetToName())) continue;
      ScanArticle(*base, false, Scan);
      Out += '<';
      AppendHeaderText(ArticleMessageId(*base, Scan), Out);
      Out += ">\r\n";
      // A long list is handed over in pieces when a Flush is set; otherwise the whole reply
      // gathers in Out.
      if (Settings.Flush && Out.size() >= kFlushBytes) Settings.Flush(Out);
    }
    base->EndReadBatch();
    CloseMessageBase(base);
  }
  Out += ".\r\n";
}
