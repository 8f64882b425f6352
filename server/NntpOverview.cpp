// The overview commands of a news session: XOVER and OVER (overview lines),
// HDR and XHDR (one header or metadata item), XPAT (the items that match
// patterns) and LISTGROUP (the article numbers). Each shows only articles
// the reader may read, by range in the selected group or by Message-ID in
// any group the reader may read.
#include <climits>

#include "text/InternetText.h"
#include "server/NewsAccess.h"
#include "server/NewsSettings.h"
#include "server/NntpArguments.h"
#include "server/NntpSession.h"
#include "server/Wildmat.h"

namespace {

constexpr const char* kOverviewStatus = "224 Overview information follows\r\n";

bool AnyPatternMatches(const std::string& Patterns, const std::string& Value) {
  std::string rest = Patterns;
  for (std::string p = FirstWord(rest, &rest); !p.empty(); p = FirstWord(rest, &rest))
    if (WildmatMatches(p, Value, LetterCase::Ignored)) return true;
  return false;
}

}  // namespace

bool NntpSession::ParseRange(const std::string& Text, int32_t& From, int32_t& To) const {
  return ParseArticleRange(Text, HighArticle, From, To);
}

// The fields one request shows of the current message of Base, appended;
// false when the reader may not see it or its value does not match.
bool NntpSession::AppendFields(const FieldRequest& R, tMessageBase& Base, int32_t Number, std::string_view Group,
                               bool Sysop, std::string& Out) {
  if (!CanReadMessage(User, Base.IsPrivate(), Sysop, Base.GetToName())) return false;
  const bool counts = ServerFlag(kServerOverviewCounts);
  const ArticleField field = R.What == FieldRequest::Overview ? ArticleField::Bytes : ArticleFieldNamed(R.Name);
  ScanArticle(Base, counts && field == ArticleField::Bytes, Scan);
  const ArticleSource source{Base, Scan, Group, Maps, counts};
  if (R.What == FieldRequest::Overview) {
    AppendOverviewLine(Out, Number, source, FieldScratch);
    return true;
  }
  std::string value;
  if (field == ArticleField::OtherHeader)
    value = ArticleHeaderValue(R.Name, source, FieldScratch);
  else
    AppendArticleField(value, field, source, FieldScratch);
  if (R.What == FieldRequest::MatchingHeader && !AnyPatternMatches(R.Patterns, value)) return false;
  Out += std::to_string(Number);
  Out += ' ';
  Out += value.empty() ? R.Absent : value;
  Out += "\r\n";
  return true;
}

// One request over Where: a Message-ID, a range, or (empty) the current article.
void NntpSession::SendFields(const FieldRequest& R, const std::string& Where, tMessageBase* Base, std::string& Out) {
  if (IsMessageIdArgument(Where)) {
    ArticleFound found;
    if (!FindAnywhere(Where, found)) {
      Reply(430, Out);
      return;
    }
    const size_t mark = Out.size();
    Out += R.Status;
    const bool sysop = Authenticated && IsAreaSysop(User, found.Area);
    // By Message-ID the article's number is shown as 0.
    if (!AppendFields(R, *found.Base, 0, found.Ext.NewsGroup.View(), sysop, Out) &&
        R.What != FieldRequest::MatchingHeader) {
      Out.resize(mark);
      Reply(430, Out);
      return;
    }
    Out += ".\r\n";
    return;
  }
  int32_t from = CurrentArticle, to = CurrentArticle;
  if (Where.empty() && CurrentArticle == 0) {
    Reply(420, Out);
    return;
  }
  if (!Where.empty() && !ParseRange(Where, from, to)) {
    Reply(501, Out);
    return;
  }
  const size_t mark = Out.size();
  Out += R.Status;
  size_t shown = 0;
  const std::string_view group = SelectedExt.NewsGroup.View();
  const bool sysop = IsSysop();
  if (Base && to > 0 && from <= to) {
    tMessageBase& base = *Base;
    for (base.SeekFrom(from); base.Found(); base.SeekNext()) {
      base.ReadHeader();
      const int32_t number = base.GetMessageNumber();
      if (number > to) break;
      if (number < from) continue;
      if (Settings.LowLoad) Sleep(10);
      if (AppendFields(R, base, number, group, sysop, Out)) ++shown;
      if (Settings.Flush && Out.size() >= kFlushBytes) Settings.Flush(Out);
    }
  }
  if (shown == 0 && R.RefusesEmptyRange) {
    Out.resize(mark);  // nothing was flushed: no line was added
    if (Where.empty())
      Reply(420, Out);
    else
      AppendLine("423 No articles in that range", Out);
    return;
  }
  Out += ".\r\n";
}

void NntpSession::DoXover(const std::string& A, tMessageBase* Base, std::string& Out) {
  // XOVER takes what it always took: a bad number counts as 0, an empty
  // range is an empty list.
  int32_t from = CurrentArticle, to = CurrentArticle;
  const size_t dash = A.find('-');
  if (!A.empty() && dash == std::string::npos) {
    from = to = NumberOf(A);
  } else if (!A.empty()) {
    from = NumberOf(A.substr(0, dash));
    to = dash + 1 == A.size() ? HighArticle : NumberOf(A.substr(dash + 1));
  }
  FieldRequest request;
  request.Status = kOverviewStatus;
  if (to <= 0 || from > to) {
    Out += kOverviewStatus;
    Out += ".\r\n";
    return;
  }
  SendFields(request, from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to), Base,
             Out);
}

void NntpSession::DoOver(const std::string& A, tMessageBase* Base, std::string& Out) {
  FieldRequest request;
  request.Status = kOverviewStatus;
  request.RefusesEmptyRange = true;
  SendFields(request, A, Base, Out);
}

// HDR and XHDR: one header's values, by range, current article or
// Message-ID. They differ in their status line, in what an article without
// the header shows, and in how an empty range is answered.
void NntpSession::SendHeader(const FieldRequest& Form, const std::string& A, tMessageBase* Base, std::string& Out) {
  FieldRequest request = Form;
  std::string where;
  request.Name = FirstWord(A, &where);
  if (request.Name.empty()) {
    Reply(501, Out);
    return;
  }
  if (!IsMessageIdArgument(where) && !Admitted(kReads, Base, Out)) return;
  SendFields(request, where, Base, Out);
}

void NntpSession::DoHdr(const std::string& A, tMessageBase* Base, std::string& Out) {
  FieldRequest form;
  form.What = FieldRequest::Header;
  form.Status = "225 Headers follow\r\n";
  form.RefusesEmptyRange = true;
  SendHeader(form, A, Base, Out);
}

void NntpSession::DoXhdr(const std::string& A, tMessageBase* Base, std::string& Out) {
  FieldRequest form;
  form.What = FieldRequest::Header;
  form.Status = "221 Header follows\r\n";
  form.Absent = "(none)";
  SendHeader(form, A, Base, Out);
}

void NntpSession::DoXpat(const std::string& A, tMessageBase* Base, std::string& Out) {
  FieldRequest request;
  request.What = FieldRequest::MatchingHeader;
  std::string rest;
  request.Name = FirstWord(A, &rest);
  const std::string where = FirstWord(rest, &request.Patterns);
  request.Status = "221 Header follows\r\n";
  if (request.Name.empty() || where.empty() || request.Patterns.empty()) {
    Reply(501, Out);
    return;
  }
  if (!IsMessageIdArgument(where) && !Admitted(kReads, Base, Out)) return;
  SendFields(request, where, Base, Out);
}

void NntpSession::DoListGroup(const std::string& A, tMessageBase*, std::string& Out) {
  std::string range;
  const std::string name = FirstWord(A, &range);
  if (!name.empty()) {
    int32_t count = 0;
    if (!SelectGroup(name, count, Out)) return;
  }
  tMessageBase* base = nullptr;
  if (!Admitted(kReads, base, Out)) return;
  int32_t from = 1, to = INT32_MAX;
  if (!range.empty() && !ParseRange(range, from, to)) {
    Reply(501, Out);
    return;
  }
  CurrentArticle = LowArticle;
  const int32_t count = base && LowArticle > 0 ? base->GetActiveCount() : 0;
  AppendLine("211 " + std::to_string(count) + " " + std::to_string(LowArticle) + " " +
                 std::to_string(HighArticle) + " " + (name.empty() ? SelectedExt.NewsGroup.Get() : name) +
                 " list follows",
             Out);
  const bool sysop = IsSysop();
  if (base && from <= to) {
    for (base->SeekFrom(from); base->Found(); base->SeekNext()) {
      base->ReadHeader();
      const int32_t number = base->GetMessageNumber();
      if (number > to) break;
      if (number < from) continue;
      if (!CanReadMessage(User, base->IsPrivate(), sysop, base->GetToName())) continue;
      Out += std::to_string(number);
      Out += "\r\n";
      if (Settings.Flush && Out.size() >= kFlushBytes) Settings.Flush(Out);
    }
  }
  Out += ".\r\n";
}
