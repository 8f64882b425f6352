/*
 * Turns the lines a news reader sends into NNTP replies, and posted articles into messages in the
 * message bases. HandleLine is the way in: a line belongs either to the article being posted or to
 * a command found in kCommands, whose checks Admitted makes before the handler runs. The handlers
 * share the selected group, the current article number, the login and one cached open base, which
 * reading and posting both use. A post spans many calls: DoPost starts it, PostLine gathers it and
 * FinishPost stores it group by group. Read counts pile up in memory until SaveCounts writes them.
 */
#include "server/NntpSession.h"

#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "msgbase/FtnText.h"
#include "msgbase/PostMessage.h"
#include "platform/DiskFailure.h"
#include "server/GroupIndex.h"
#include "server/GroupStats.h"
#include "server/NewsAccess.h"
#include "server/NewsFiles.h"
#include "server/NewsLog.h"
#include "server/NewsSettings.h"
#include "server/NntpArguments.h"
#include "runtime/Config.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "runtime/PathSeparator.h"
#include "text/Charset.h"
#include "text/InternetText.h"
#include "userbase/UserBase.h"

namespace {

// A code without a row here gives an empty text, and Reply then sends just the number and a blank.
// A code newly passed to Reply needs its row here too.
const char* ReplyText(int Code) {
  switch (Code) {
    case 202: return "Slave status noted";
    case 230: return "List of new articles follows";
    case 231: return "List of new newsgroups follows";
    case 205: return "Closing connection - don't forget to hug your Sysop today!";
    case 215: return "List of newsgroups follow";
    case 224: return "Overview information follows";
    case 240: return "Article posted OK";
    case 281: return "Authentication accepted";
    case 340: return "Send article to be posted. End with <CR-LF>.<CR-LF>";
    case 381: return "More authentication information required";
    case 382: return "Continue with TLS negotiation";
    case 411: return "No such newsgroup";
    case 412: return "No newsgroup has been selected";
    case 420: return "No current article has been selected";
    case 421: return "No next article in this group";
    case 422: return "No previous or next article in this group";
    case 423: return "No article with that number";
    case 430: return "No such article found";
    case 440: return "Posting not allowed";
    case 441: return "Posting failed";
    case 480: return "Authentication required";
    case 483: return "Encryption or stronger authentication required";
    case 482: return "Authentication rejected";
    case 500: return "Command not recognized";
    case 501: return "Syntax error";
    case 502: return "Command unavailable";
    case 503: return "Program fault - command not peformed";
    default: return "";
  }
}

// An identifier as one word of a kludge: blanks and control characters become "_".
std::string KludgeWord(std::string S) {
  // The cast keeps bytes above 127 as they are; as a signed char they would compare below the
  // blank and be replaced. "a b;c" becomes "a_b_c".
  for (char& c : S)
    if (static_cast<unsigned char>(c) <= ' ' || c == ';' || c == 127) c = '_';
  return S;
}

// The characters are overwritten before clear(), which resets the length but need not touch the
// buffer. Only this string's own buffer is covered, so a holder of another copy has to wipe that
// one itself.
void Wipe(std::string& S) {
  std::memset(S.data(), 0, S.size());
  S.clear();
}

// The last entry is the "." that ends a multi-line reply. DoHelp sends no terminator of its own,
// so new lines go in front of it.
const char* const kHelpLines[] = {"ARTICLE [MessageID | Number]", "BODY    [MessageID | Number]",
                                  "HEAD    [MessageID | Number]", "STAT    [MessageID | Number]",
                                  "GROUP   newsgroup", "HELP", "LAST", "LIST", "NEXT", "XOVER", "."};
// A command word as the log shows it: control bytes escaped, a long one cut.
std::string LoggedWord(const std::string& Word) {
  // The limit counts bytes of the word, not of the result: 64 control bytes give 256 characters,
  // since each becomes four.
  constexpr size_t kLongest = 64;
  std::string shown;
  for (size_t i = 0; i < Word.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(Word[i]);
    if (c < 32 || c == 127) {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      // The high half of the byte, then the low half. Byte 27 gives 27 >> 4 = 1 and 27 & 15 = 11,
      // so it is shown as \x1B.
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else {
      shown += char(c);
    }
  }
  if (Word.size() > kLongest) shown += "...";
  return shown;
}

}  // namespace

// SendArticle puts the number, " <" and the Message-ID between the two texts, which is why the
// second one starts with the closing ">". Article 5 is answered "220 5 <id> article retrieved -
// ...". The flags after the texts are Head, Body and RefusesNoNumber.
const NntpSession::ArticleForm NntpSession::kWholeArticle{
    "220 ", "> article retrieved - head and body follows\r\n", true, true, true};
const NntpSession::ArticleForm NntpSession::kArticleHead{"221 ", "> article retrieved - head follows\r\n", true,
                                                         false, false};
const NntpSession::ArticleForm NntpSession::kArticleBody{"222 ", "> article retrieved - body follows\r\n", false,
                                                         true, false};
const NntpSession::ArticleForm NntpSession::kArticleStatus{
    "223 ", "> article retrieved - request text seperately\r\n", false, false, false};

// One row per command: the verb, its handler, the checks made before it.
const NntpSession::Command NntpSession::kCommands[] = {
    {"ARTICLE", &NntpSession::DoArticle, kReadsById},
    {"HEAD", &NntpSession::DoHead, kReadsById},
    {"BODY", &NntpSession::DoBody, kReadsById},
    {"STAT", &NntpSession::DoStat, kReadsById},
    {"AUTHINFO", &NntpSession::DoAuthinfo, kSecretLine},
    {"GROUP", &NntpSession::DoGroup, 0},
    {"HELP", &NntpSession::DoHelp, 0},
    {"IHAVE", &NntpSession::DoRefused, 0},
    {"NEWNEWS", &NntpSession::DoNewNews, 0},  // each group's own access decides
    {"XCRASH", &NntpSession::DoRefused, 0},
    {"LAST", &NntpSession::DoLast, kReads},
    {"NEXT", &NntpSession::DoNext, kReads},
    {"LIST", &NntpSession::DoList, 0},  // needs a login only by a server flag
    {"NEWGROUPS", &NntpSession::DoNewGroups, 0},
    {"MODE", &NntpSession::DoMode, 0},
    {"POST", &NntpSession::DoPost, 0},  // each group's own access decides
    {"SLAVE", &NntpSession::DoSlave, 0},
    {"STARTTLS", &NntpSession::DoStartTls, 0},  // RFC 4642; unknown while no certificate is set
    {"QUIT", &NntpSession::DoQuit, 0},
    {"XOVER", &NntpSession::DoXover, kReads},
    {"CAPABILITIES", &NntpSession::DoCapabilities, 0},
    {"DATE", &NntpSession::DoDate, 0},
    {"LISTGROUP", &NntpSession::DoListGroup, 0},  // selects its group first, then checks
    {"OVER", &NntpSession::DoOver, kReadsById},
    {"HDR", &NntpSession::DoHdr, 0},  // the group checks unless a Message-ID follows the name
    {"XHDR", &NntpSession::DoXhdr, 0},  // the group checks unless a Message-ID follows the name
    {"XPAT", &NntpSession::DoXpat, 0},  // the group checks unless a Message-ID follows the name
};

NntpSession::NntpSession(NntpSessionSettings S) : Settings(std::move(S)) {
  Settings.Directory = AddSeparator(Settings.Directory);
}

// The first bad command was logged when it came, so a total is worth a line only from the second
// on. Counts still in memory are written here, as the connection may end without a last EndBatch.
NntpSession::~NntpSession() {
  if (BadCommands > 1) Log('>', "Bad formed commands in this session: " + std::to_string(BadCommands));
  SaveCounts();
  CloseCachedBase();
  if (OtherBase) CloseMessageBase(OtherBase);
  Wipe(Password);
}

// InBatch is kept as well as passed on, so that a base opened later in the same batch is put into
// batch reading by OpenCachedBase.
void NntpSession::BeginBatch() {
  InBatch = true;
  if (CachedBase) CachedBase->BeginReadBatch();
}

void NntpSession::EndBatch() {
  InBatch = false;
  if (CachedBase) CachedBase->EndReadBatch();
  SaveCounts();
}

// The group name stays after the write, so further reads of the same group simply count up from 0
// again.
void NntpSession::SaveCounts() {
  CountReads(UnsavedReadsGroup, UnsavedReads);
  UnsavedReads = 0;
}

void NntpSession::Reply(int Code, std::string& Out) const {
  AppendLine(std::to_string(Code) + " " + ReplyText(Code), Out);
}

void NntpSession::Log(char Type, const std::string& Text) const {
  NewsLog(Type, "[NEWSSRV] [" + Settings.IpAddress + "] " + Text);
}

void NntpSession::Sleep(int Ms) const {
  if (Settings.Pause && Ms > 0) Settings.Pause(Ms);
}

void NntpSession::Greet(std::string& Out) {
  AppendLine("200 " + NewsServerBanner() + " ready - posting allowed", Out);
}

void NntpSession::HandleLine(std::string Line, std::string& Out) {
  // Lines sent behind STARTTLS came in plain text: none of them is a command.
  if (StartTlsPending) return;
  // This comes before the test for an empty line because a blank line matters inside an article:
  // it ends the header. It also means that a text line such as "QUIT" is stored as text and not
  // run.
  if (Posting) {
    PostLine(std::move(Line), Out);
    return;
  }
  if (Line.empty()) return;
  Maps.NewCommand();
  std::string arguments;
  // The table is compared exactly, so the verb is raised to capitals first and "group" finds
  // GROUP.
  const std::string verb = UpperCase437(FirstWord(Line, &arguments));
  for (const Command& c : kCommands)
    if (verb == c.Verb) {
      tMessageBase* base = nullptr;
      uint8_t flags = c.Flags;
      // Only the local copy of the flags changes. For ARTICLE <id> the flags 2 + 4 + 16 = 22
      // become 16, so no selected group is needed; FindAnywhere then applies the read rules to
      // each group it searches. With a number or no argument the group checks stay.
      if ((flags & kByIdAnywhere) && IsMessageIdArgument(arguments)) flags &= uint8_t(~kReads);
      if (Admitted(flags, base, Out)) (this->*c.Run)(arguments, base, Out);
      // The handler has finished with the text by now. Both strings are wiped, as the arguments
      // are a second copy of what the line held.
      if (c.Flags & kSecretLine) Wipe(Line), Wipe(arguments);
      return;
    }
  NoteBadCommand(verb);
  Reply(500, Out);
}

// A run of bad commands (a reader that speaks another protocol, or noise)
// is logged once: the first at once, the count when the session ends.
void NntpSession::NoteBadCommand(const std::string& Verb) {
  // The counter is tested before it is raised: the first call sees 0 and logs, later ones only
  // count for the destructor's summary.
  if (BadCommands++ == 0) Log('>', "Bad formed command (" + LoggedWord(Verb) + ")");
}

// The checks the flags of a command name; false when one failed and
// answered. Base becomes the selected group's base with kNeedsGroup.
bool NntpSession::Admitted(uint8_t Flags, tMessageBase*& Base, std::string& Out) {
  // The order decides which reply the reader gets, since the first failed check answers and stops.
  // The read check must follow the group check, as it judges the selected group.
  if ((Flags & kNeedsLogin) && !Authenticated) {
    Reply(480, Out);
    return false;
  }
  if (Flags & kNeedsGroup) {
    const GroupState state = CheckGroup(Out);
    if (state == GroupState::None) return false;
    // A group whose base was never made still passes, with a null base. Handlers that need a group
    // must therefore test Base before using it.
    Base = state == GroupState::Open ? CachedBase.get() : nullptr;
  }
  return !(Flags & kNeedsReadAccess) || ReadAllowed(Out);
}

// --- Groups and access ---

bool NntpSession::OpenCachedBase(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext, bool Create) {
  // The area number alone is the key. When it matches, the open base is kept and Create plays no
  // part; otherwise the old base is closed first, so at most one is held here.
  if (CachedBase && CachedArea.AreaNum.Get() == Area.AreaNum.Get()) return true;
  CloseCachedBase();
  const std::string path =
      MakeMessageBasePath(Area.AreaNum.Get(), Area.BasePath.Get(), Area.Attribute, Ext.ExtAttribute);
  bool opened = Create ? OpenOrCreateMessageBase(CachedBase, path) : OpenMessageBase(CachedBase, path);
  if (!opened) {
    CachedBase.reset();
    return false;
  }
  CachedArea = Area;
  // BeginBatch could only reach the base that was open at that time, so one opened in mid-batch
  // joins here.
  if (InBatch) CachedBase->BeginReadBatch();
  return true;
}

// The remembered Message-IDs belong to the base being closed and must go with it, or a later
// search could return article numbers of another group. Area number 0 marks the cache as empty.
void NntpSession::CloseCachedBase() {
  if (CachedBase) CloseMessageBase(CachedBase);
  CachedBase.reset();
  CachedArea.AreaNum = 0;
  Ids.Forget();
}

// Tells a group that has no messages yet from one whose base exists but would not open. Callers
// treat the first as empty and the second as an error. If no base object can be made for the path,
// the answer is false, so that case counts as an error too.
bool NntpSession::BaseMissing(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext) const {
  std::unique_ptr<tMessageBase> probe;
  if (!NewMessageBase(probe, MakeMessageBasePath(Area.AreaNum.Get(), Area.BasePath.Get(), Area.Attribute,
                                                 Ext.ExtAttribute)))
    return false;
  const bool missing = !probe->BaseExists();
  FreeMessageBase(probe);
  return missing;
}

// With None the 412 has already been appended, so the caller must add no reply. Open means
// CachedBase is the selected group's base, even if a post had put another area into the cache;
// Empty means there is no base to use.
NntpSession::GroupState NntpSession::CheckGroup(std::string& Out) {
  if (!SelectedArea.Name.Get().empty()) {
    if (OpenCachedBase(SelectedArea, SelectedExt, false)) return GroupState::Open;
    if (BaseMissing(SelectedArea, SelectedExt)) return GroupState::Empty;
  }
  Reply(412, Out);
  CloseCachedBase();
  return GroupState::None;
}

// The same rule as ReadAllowed, but without reply, log line or deny count, for searches that pass
// over groups silently. The two must be changed together. An area with AreaPrivacy 1 asks for a
// login even where its access level does not.
bool NntpSession::MayRead(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext) const {
  if (ReadNeedsLogin(AccessLevelOf(Ext)) && (!Authenticated || !CheckAreaAccess(User, Area, true))) return false;
  return Area.AreaPrivacy != 1 || Authenticated;
}

bool NntpSession::ReadAllowed(std::string& Out) {
  if (ReadNeedsLogin(AccessLevelOf(SelectedExt)) && (!Authenticated || !CheckAreaAccess(User, SelectedArea, true))) {
    Reply(480, Out);
    Log('!', "Reading of " + SelectedArea.Name.Get() + " denied - not authorized");
    CountDeny(SelectedExt.NewsGroup.Get());
    return false;
  }
  if (SelectedArea.AreaPrivacy == 1 && !Authenticated) {
    Reply(480, Out);
    Log('!', "Reading of " + SelectedArea.Name.Get() + " denied - not authorized (trying to read private area)");
    CountDeny(SelectedExt.NewsGroup.Get());
    return false;
  }
  return true;
}

// Answers for the selected area only. SendArticle works it out from the area the article was found
// in, which may be another one.
bool NntpSession::IsSysop() const { return Authenticated && IsAreaSysop(User, SelectedArea); }

// The reply gives count, lowest and highest number. Five messages numbered from 3 to 9 give "211 5
// 3 9" and the name; a group without messages gives "211 0 0 0" and the name.
void NntpSession::DoGroup(const std::string& G, tMessageBase*, std::string& Out) {
  int32_t count = 0;
  if (!SelectGroup(G, count, Out)) return;
  AppendLine("211 " + std::to_string(count) + " " + std::to_string(LowArticle) + " " +
                 std::to_string(HighArticle) + " " + G,
             Out);
}

// Makes G the selected group (GROUP, LISTGROUP) with its count of
// articles; false once answered (no such group, or its base is damaged).
bool NntpSession::SelectGroup(const std::string& G, int32_t& Count, std::string& Out) {
  const int32_t areaNum = FindGroup(G);
  MessageAreaRecord area{};
  MessageAreaExtRecord ext{};
  // The range is tested before the number is narrowed to 16 bits, where 65537 would turn into 1
  // and select another area. Out of range, the records stay empty and the test below answers 411.
  if (areaNum > 0 && areaNum <= 65535) {
    ReadMessageArea(area, uint16_t(areaNum), AreaLookup::ByAreaNumber);
    ReadMessageAreaExt(ext, uint16_t(areaNum), AreaLookup::ByAreaNumber);
  }
  if (area.Name.Get().empty() || area.AreaNum.Get() == 0) {
    Reply(411, Out);
    Log('>', "Group " + G + " requested - non existent on this server");
    return false;
  }
  // The selection changes only from here on, so a 411 leaves the former group, its base and the
  // current article as they were.
  SelectedArea = area;
  SelectedExt = ext;
  NewsLog('>', "[NEWSSRV] Selected group \"" + area.Name.Get() + "\"");
  int32_t& count = Count;
  count = 0;
  LowArticle = HighArticle = CurrentArticle = 0;
  // A base held open since an earlier GROUP is opened again, so that its
  // count of messages is read afresh.
  if (CachedBase && CachedArea.AreaNum.Get() == area.AreaNum.Get() && CachedBase->OpenBase() != 0)
    CloseCachedBase();
  if (OpenCachedBase(SelectedArea, SelectedExt, false)) {
    // The search from number 1 stops at the first message there is, which need not be number 1;
    // its own number becomes LowArticle. If nothing is found, the zeros set above stand.
    CachedBase->SeekFrom(1);
    if (CachedBase->Found()) {
      CachedBase->ReadHeader();
      CachedBase->StartText();
      count = CachedBase->GetActiveCount();
      LowArticle = CachedBase->GetMessageNumber();
      HighArticle = CachedBase->GetHighestNumber();
      CurrentArticle = LowArticle;
    }
  } else if (!BaseMissing(SelectedArea, SelectedExt)) {
    // The base exists but cannot be opened, so the session ends after this reply. A base that was
    // never made skips this branch and the group is selected with a count of 0.
    CloseCachedBase();
    Reply(503, Out);
    Quit = true;
    return false;
  }
  return true;
}

// --- Reading ---

void NntpSession::DoArticle(const std::string& A, tMessageBase* Base, std::string& Out) {
  SendArticle(kWholeArticle, A, Base, Out);
}
void NntpSession::DoHead(const std::string& A, tMessageBase* Base, std::string& Out) {
  SendArticle(kArticleHead, A, Base, Out);
}
void NntpSession::DoBody(const std::string& A, tMessageBase* Base, std::string& Out) {
  SendArticle(kArticleBody, A, Base, Out);
}
void NntpSession::DoStat(const std::string& A, tMessageBase* Base, std::string& Out) {
  SendArticle(kArticleStatus, A, Base, Out);
}

// Only one group is counted at a time, so a change of group writes the old count first. Three
// reads in one group and then one in another write 3 for the first and leave 1 waiting for the
// second.
void NntpSession::CountArticleRead(std::string_view Group) {
  if (Group != UnsavedReadsGroup) {
    SaveCounts();
    UnsavedReadsGroup = Group;
  }
  ++UnsavedReads;
}

void NntpSession::SendArticle(const ArticleForm& Form, const std::string& A, tMessageBase* Base, std::string& Out) {
  const bool byId = IsMessageIdArgument(A);
  ArticleFound found;
  int32_t number = A.empty() ? CurrentArticle : NumberOf(A);
  if (byId) {
    if (!FindAnywhere(A, found)) {
      Reply(430, Out);
      return;
    }
    number = found.Number;
  } else {
    // No argument means the current article, and 0 means there is none: 420. A number that was
    // given but does not exist ends in 423 instead.
    if (A.empty() && number == 0) {
      Reply(420, Out);
      return;
    }
    if (Form.RefusesNoNumber && number <= 0) {
      Reply(423, Out);
      return;
    }
    found.Area = SelectedArea, found.Ext = SelectedExt, found.InSelectedGroup = true;
    if (Base) {
      Base->SeekFrom(number);
      if (Base->Found()) {
        Base->ReadHeader();
        if (Base->GetMessageNumber() == number) found.Base = Base;  // not a neighbour of a missing number
      }
    }
  }
  // The name comes from the group the article was found in, which after a search by Message-ID
  // need not be the selected one. It is a view, so found must stay unchanged while it is used.
  const std::string_view group = found.Ext.NewsGroup.View();
  CountArticleRead(group);
  if (!found.Base) {
    Reply(423, Out);
  } else {
    tMessageBase& base = *found.Base;
    ScanArticle(base, Form.Body, Scan);
    const std::string id = ArticleMessageId(base, Scan);
    const bool sysop = Authenticated && IsAreaSysop(User, found.Area);
    // Nothing has been added to Out yet, so the refusal is the whole reply. A search by Message-ID
    // gets 430, the same answer as for an id that was not found.
    if (!CanReadMessage(User, base.IsPrivate(), sysop, base.GetToName())) {
      Reply(byId ? 430 : 423, Out);
      Log('!', "Reading of " + found.Area.Name.Get() + " denied - not authorized (reading private msg not for user)");
      CountDeny(std::string(group));
      Sleep(100);
      return;
    }
    Out += Form.Code;
    // Article numbers have a meaning only inside the selected group, so an article found elsewhere
    // is reported as number 0. For the same reason a Message-ID request leaves CurrentArticle
    // alone.
    Out += std::to_string(found.InSelectedGroup ? number : 0);
    Out += " <";
    Out += id;
    Out += Form.Retrieved;
    if (!byId) CurrentArticle = number;
    if (Form.Head) AppendArticleHead(Out, base, Scan, group, id, Maps);
    // The blank line separates head and body and is sent only when both are. The closing "." goes
    // with any text part; STAT sends none, so its status line stands alone.
    if (Form.Head && Form.Body) Out += "\r\n";
    if (Form.Body) AppendArticleBody(Out, Scan, Maps);
    if (Form.Head || Form.Body) Out += ".\r\n";
  }
  if (Settings.LowLoad) Sleep(100);
}

// Looks for the article with Message-ID Id in the selected group first,
// then in every other group the reader may read, in the order of the area
// files. A group the reader may not read is never searched, so a refusal
// tells nothing of what it holds.
bool NntpSession::FindAnywhere(const std::string& Id, ArticleFound& F) {
  // A number of 0 or less means the id was not found. SeekFrom may stop at a neighbour when the
  // number is gone, so the number is compared again once the header is read. F gets its base and
  // number only on success.
  auto positioned = [&F](tMessageBase& base, int32_t number) {
    if (number <= 0) return false;
    base.SeekFrom(number);
    if (!base.Found()) return false;
    base.ReadHeader();
    if (base.GetMessageNumber() != number) return false;
    F.Base = &base, F.Number = number;
    return true;
  };
  const int32_t selected = SelectedArea.Name.Get().empty() ? 0 : int32_t(SelectedArea.AreaNum.Get());
  if (selected != 0 && MayRead(SelectedArea, SelectedExt) && OpenCachedBase(SelectedArea, SelectedExt, false)) {
    F.Area = SelectedArea, F.Ext = SelectedExt, F.InSelectedGroup = true;
    if (positioned(*CachedBase, Ids.Find(*CachedBase, selected, Id))) return true;
  }
  F.InSelectedGroup = false;
  for (const PublishedArea& p : ReadPublishedAreas()) {
    const int32_t area = int32_t(p.Area.AreaNum.Get());
    if (area == selected || !MayRead(p.Area, p.Ext)) continue;
    // The last base searched stays open between calls, so looking up several ids in one group does
    // not reopen it each time. OtherArea is set only after a successful open; a failed one leaves
    // 0 and no base.
    if (!OtherBase || OtherArea != area) {
      if (OtherBase) CloseMessageBase(OtherBase);
      OtherBase.reset();
      OtherArea = 0;
      if (!OpenMessageBase(OtherBase, MakeMessageBasePath(p.Area.AreaNum.Get(), p.Area.BasePath.Get(),
                                                          p.Area.Attribute, p.Ext.ExtAttribute))) {
        OtherBase.reset();
        continue;
      }
      OtherArea = area;
    } else if (OtherBase->OpenBase() != 0) {  // read afresh what others wrote since
      continue;
    }
    // F.Base points into OtherBase, which this session owns. It is good until the next search
    // moves on to another group, so callers must not keep it. On a false return Area and Ext may
    // hold the last group tried.
    F.Area = p.Area, F.Ext = p.Ext;
    if (positioned(*OtherBase, OtherIds[area].Find(*OtherBase, area, Id))) return true;
  }
  return false;
}

void NntpSession::DoLast(const std::string&, tMessageBase* Base, std::string& Out) { Move(true, Base, Out); }
void NntpSession::DoNext(const std::string&, tMessageBase* Base, std::string& Out) { Move(false, Base, Out); }

// LAST (Back) or NEXT: the previous or next article the reader may see.
void NntpSession::Move(bool Back, tMessageBase* Base, std::string& Out) {
  // There is no current article in an empty group, and no base in one that was never made. Both
  // are answered 420.
  if (CurrentArticle == 0 || !Base) {
    Reply(420, Out);
    return;
  }
  if (Back && CurrentArticle == LowArticle) {
    Reply(422, Out);
    return;
  }
  tMessageBase& base = *Base;
  base.SeekFrom(CurrentArticle);
  // The first step leaves the current article itself, and the third part of the loop steps again
  // after each message passed over. CurrentArticle changes only on a hit, so a 421 or 422 leaves
  // the reader where it was.
  for (Back ? base.SeekPrevious() : base.SeekNext(); base.Found(); Back ? base.SeekPrevious() : base.SeekNext()) {
    base.ReadHeader();
    // Messages the reader may not see are passed over, as ARTICLE would refuse them.
    if (!CanReadMessage(User, base.IsPrivate(), IsSysop(), base.GetToName())) continue;
    CurrentArticle = base.GetMessageNumber();
    AppendLine("223 " + std::to_string(CurrentArticle) + " <" + ArticleMessageId(base) +
                   "> article retrieved - request text seperately",
               Out);
    return;
  }
  Reply(Back ? 422 : 421, Out);
}

void NntpSession::DoHelp(const std::string&, tMessageBase*, std::string& Out) {
  AppendLine("100 Help text follows", Out);
  for (const char* line : kHelpLines) AppendLine(line, Out);
}

// The reply is that of an unknown verb, but as the verb has a row in the table it is not counted
// or logged as a bad command.
void NntpSession::DoRefused(const std::string&, tMessageBase*, std::string& Out) { Reply(500, Out); }
// MODE READER (and what else a reader may send) is greeted; a feed's MODE
// STREAM is refused, as this server takes no feed.
void NntpSession::DoMode(const std::string& A, tMessageBase*, std::string& Out) {
  if (UpperCase437(FirstWord(A)) == "STREAM")
    Reply(501, Out);
  else
    Greet(Out);
}
void NntpSession::DoSlave(const std::string&, tMessageBase*, std::string& Out) { Reply(202, Out); }

void NntpSession::DoQuit(const std::string&, tMessageBase*, std::string& Out) {
  Reply(205, Out);
  // This only sets the mark that Ended() reports. HandleLine does not look at it, so the
  // connection's loop must stop handing in lines.
  Quit = true;
}

// --- Authentication ---

void NntpSession::DoStartTls(const std::string&, tMessageBase*, std::string& Out) {
  if (!Settings.TlsAvailable) {
    // As before TLS existed: a command this server does not know.
    Log('>', "Bad formed command (STARTTLS)");
    Reply(500, Out);
    return;
  }
  // Once secured, or once logged in, the session cannot change (RFC 4642).
  if (Settings.TlsActive || Authenticated) {
    Reply(502, Out);
    return;
  }
  Reply(382, Out);
  StartTlsPending = true;
}

void NntpSession::TlsStarted() {
  StartTlsPending = false;
  Settings.TlsActive = true;
  // Nothing learnt over plain text carries into TLS.
  Wipe(UserName);
  UserName.clear();
}

void NntpSession::DoAuthinfo(const std::string& A, tMessageBase*, std::string& Out) {
  if (Settings.AuthNeedsTls && !Settings.TlsActive) {
    Reply(483, Out);
    return;
  }
  // A session keeps the user it logged in with; a second AUTHINFO of either kind is refused, so
  // User and UserName cannot drift apart.
  if (Authenticated) {
    Reply(502, Out);
    return;
  }
  std::string rest;
  const std::string sub = UpperCase437(FirstWord(A, &rest));
  if (sub == "USER") {
    // The name is stored without a look at the user base, and 381 is sent whether it exists or
    // not. PASS without a USER before it finds an empty name, which CheckUser turns down.
    UserName = rest;
    Reply(381, Out);
  } else if (sub == "PASS") {
    Password = rest;
    Wipe(rest);
    const bool accepted = CheckUser();
    // The password is needed only inside CheckUser, so it is wiped whether it matched or not. The
    // copy in the argument text is wiped by HandleLine once this handler returns.
    Wipe(Password);
    if (accepted) {
      Authenticated = true;
      Log('!', "User " + UserName + " authenticated");
      Reply(281, Out);
    } else {
      Log('!', "User failed to logon (" + UserName + ")");
      Sleep(Settings.FailedLoginDelayMs);
      Reply(482, Out);
    }
  } else {
    Reply(500, Out);
  }
}

// UserName is left in capitals, the form in which the log and the allow lists get it later. The
// system's own name is refused unless a server flag permits it. UserIndex is -1 until everything
// has matched, so a value of 0 or more means a user record was accepted.
bool NntpSession::CheckUser() {
  UserName = UpperCase437(UserName);
  if (UserName == UpperCase437(Config().SystemName.Get()) && !ServerFlag(kServerSystemNameLogin)) return false;
  UserIndex = -1;
  const int32_t index = UserName.empty() ? -1 : SearchUser(UserName);
  if (index < 0) return false;
  // The record is taken only once the password matched: a failed login leaves nobody behind.
  UserRecord candidate{};
  UserExtRecord ext;
  if (ReadUser(index, candidate, ext) != 0 || !UserPasswordMatches(candidate, Password)) return false;
  User = candidate;
  UserIndex = index;
  return true;
}

// --- Posting ---

void NntpSession::DoPost(const std::string&, tMessageBase*, std::string& Out) {
  // Told before typing the article when no group would take it.
  switch (PostingChanceNow()) {
    case PostingChance::AfterLogin: Reply(480, Out); return;
    case PostingChance::Never: Reply(440, Out); return;
    case PostingChance::Possible: break;
  }
  Reply(340, Out);
  // From here on HandleLine passes lines to PostLine until the "." has come. PostBody is reset
  // because an earlier post may have left it true.
  Posting = std::make_unique<PostedArticle>();
  PostBody = false;
}

// A posted header value in the BBS set: RFC 2047 words, or text in the
// declared charset, decoded; otherwise the readers' map as before, or the
// undeclared rule where there is no map.
void NntpSession::ConvertPostedHeader(std::string& S) {
  PostedArticle& post = *Posting;
  std::string mapped = S;
  // The map works on a copy, so that S is still as received if it has to go to HeaderValue below.
  // Plain ASCII needs no map and ends the test early, leaving the copy equal to S.
  if (S.find("=?") == std::string::npos && !post.Text.Declared() && (IsAsciiText(S) || Maps.ConvertIn(mapped, "LATIN-1"))) {
    S = std::move(mapped);
    return;
  }
  S = post.Text.HeaderValue(S);
}

// A posted body line in the BBS set, stored (a quoted-printable soft break
// holds it for the next one).
void NntpSession::AddPostedLine(std::string& Line) {
  PostedArticle& post = *Posting;
  std::string converted;
  if (!post.Text.Declared()) {
    converted = Line;
    if (IsAsciiText(Line) || Maps.ConvertIn(converted, "LATIN-1")) {
      post.AddBodyLine(converted);
      return;
    }
  }
  if (post.Text.BodyLine(Line, converted)) post.AddBodyLine(converted);
}

void NntpSession::PostLine(std::string Line, std::string& Out) {
  PostedArticle& post = *Posting;
  // The 2 stands for the CR LF already removed, so a line of 70 characters counts as 72 bytes.
  post.CountBytes(Line.size() + 2);
  if (Line == ".") {
    // A "." ends the article, even one whose header never ended.
    if (!PostBody) post.EndHeader(Settings.Directory, [this](std::string& s) { ConvertPostedHeader(s); });
    std::string held;
    // A soft break at the very end may have left text waiting for a next line that never came; it
    // is added as the last line.
    if (PostBody && post.Text.Finish(held)) post.AddBodyLine(held);
    if (!post.Text.Problem.empty()) Log('!', "Post from " + post.From + ": " + post.Text.Problem);
    FinishPost(Out);
    return;
  }
  if (!PostBody) {
    if (Line.empty()) {
      post.EndHeader(Settings.Directory, [this](std::string& s) { ConvertPostedHeader(s); });
      PostBody = true;
    } else if (!post.Oversize) {
      post.AddHeaderLine(Line);
    }
    return;
  }
  // The rest of an article that is too large is still taken in up to its ".", or its lines would
  // be run as commands. FinishPost then answers 441.
  if (post.Oversize) return;
  // A sender doubles a leading dot so that a text line cannot be taken for the end: "..x" is
  // stored as ".x" and ".." as ".". The end test above must therefore see the line before the dot
  // is removed.
  if (Line.size() >= 2 && Line[0] == '.' && Line[1] == '.') Line.erase(0, 1);
  AddPostedLine(Line);
}

void NntpSession::FinishPost(std::string& Out) {
  // p refers to the object that Posting owns, so nothing may use it, or the name list taken from
  // it, after Posting.reset().
  PostedArticle& p = *Posting;
  if (p.Missing || p.Oversize) {
    Posting.reset();
    Reply(441, Out);
    return;
  }
  bool stored = false;
  int refusal = 0;
  // Each group once, however often it is named (in any letter case), and
  // only as many as the limit allows: a post naming more stores nothing.
  std::vector<std::string> groups;
  std::set<std::string> seen;
  const std::string& named = p.Newsgroups;
  // A start equal to the size is still a valid pass, for an empty last name. With "a,b" start goes
  // 0, 2, 4 and ends there; the first pass takes "a", the second "b". An empty list gives one
  // empty name.
  for (size_t start = 0; start <= named.size();) {
    size_t comma = named.find(',', start);
    if (comma == std::string::npos) comma = named.size();
    std::string g = named.substr(start, comma - start);
    std::string folded;
    for (char c : g)
      if (c != ' ' && c != '\t') folded += char(std::tolower(static_cast<unsigned char>(c)));
    // The folded form, in small letters and without blanks, serves only to spot repeats; the name
    // itself is kept as it was written. The limit below is applied after this, so 30 names with 6
    // repeats among them count as 24.
    if (seen.insert(folded).second) groups.push_back(g);
    start = comma + 1;
  }
  if (int(groups.size()) > Settings.MaxPostGroups) {
    Log('!', "Post naming " + std::to_string(groups.size()) + " groups refused (at most " +
                 std::to_string(Settings.MaxPostGroups) + ")");
    Posting.reset();
    Reply(441, Out);
    return;
  }
  std::set<int32_t> postedAreas;
  // The mark is taken before the first group is tried, so a higher serial afterwards means that a
  // disk failure was recorded while posting.
  const uint64_t diskMark = LastDiskFailure().Serial;
  for (const std::string& g : groups) {
    int code = 0;
    // Two names of one area (a group and its alias) store one message.
    const int32_t areaNum = FindGroup(g);
    if (areaNum > 0 && !postedAreas.insert(areaNum).second) continue;
    PostResult r = PostToGroup(g, code);
    if (r == PostResult::Stored) stored = true;
    if (r == PostResult::Refused && refusal == 0) refusal = code;
  }
  // A full or failing disk: the post is answered 441, the log says why.
  if (LastDiskFailure().Serial > diskMark) Log('!', "Post not stored: " + DiskFailureText(LastDiskFailure()));
  Posting.reset();
  // The user's count rises by one per article, however many groups took it. The record is read
  // again first, so that the write does not put back the state it had at login.
  if (stored && ServerFlag(kServerCountPosts) && UserIndex >= 0) {
    UserExtRecord ext;
    if (ReadUser(UserIndex, User, ext) == 0) {
      User.MsgsPosted = uint16_t(User.MsgsPosted.Get() + 1);
      WriteUser(ext, User, UserIndex);
    }
  }
  // One answer: stored somewhere, or the first refusal, or failed.
  Reply(stored ? 240 : refusal != 0 ? refusal : 441, Out);
}

// RefusalCode is set only together with Refused. Unknown stands for a group that does not exist as
// well as for a message that could not be stored, and both lead to 441 when nothing else decides
// the reply.
NntpSession::PostResult NntpSession::PostToGroup(const std::string& G, int& RefusalCode) {
  const int32_t areaNum = FindGroup(G);
  if (areaNum <= 0 || areaNum > 65535) return PostResult::Unknown;
  MessageAreaRecord area{};
  MessageAreaExtRecord ext{};
  ReadMessageArea(area, uint16_t(areaNum), AreaLookup::ByAreaNumber);
  ReadMessageAreaExt(ext, uint16_t(areaNum), AreaLookup::ByAreaNumber);
  if (area.Name.Get().empty() || area.AreaNum.Get() == 0) return PostResult::Unknown;
  const std::string group = ext.NewsGroup.Get();
  const NewsAccessLevel access = AccessLevelOf(ext);
  if (access == NewsAccessLevel::ReadOnly) {
    RefusalCode = 440;
    return PostResult::Refused;
  }
  if (PostNeedsLogin(access)) {
    if (!Authenticated || !CheckAreaAccess(User, area, false)) {
      RefusalCode = 480;
      Log('!', "Post to " + area.Name.Get() + " denied - not authenticated");
      CountDeny(group);
      return PostResult::Refused;
    }
    if (!AllowListPermits(Settings.Directory, group, UserName)) {
      RefusalCode = 440;
      Log('!', "Post to " + area.Name.Get() + " denied - user is not authenticated for this area");
      CountDeny(group);
      return PostResult::Refused;
    }
  }
  return StorePost(area, ext) ? PostResult::Stored : PostResult::Unknown;
}

// Applies the rules of PostToGroup to the published groups before an article is sent, so the two
// must be changed together. It stops at the first group that would take a post. AfterLogin is
// returned only to a reader not logged in, when the groups open to posting all ask for a login.
NntpSession::PostingChance NntpSession::PostingChanceNow() const {
  bool afterLogin = false;
  for (const PublishedArea& p : ReadPublishedAreas()) {
    const NewsAccessLevel access = AccessLevelOf(p.Ext);
    if (access == NewsAccessLevel::ReadOnly) continue;
    if (!PostNeedsLogin(access)) return PostingChance::Possible;
    if (!Authenticated) {
      afterLogin = true;
    } else if (CheckAreaAccess(User, p.Area, false) &&
               AllowListPermits(Settings.Directory, p.Ext.NewsGroup.Get(), UserName)) {
      return PostingChance::Possible;
    }
  }
  return afterLogin ? PostingChance::AfterLogin : PostingChance::Never;
}

bool NntpSession::StorePost(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext) {
  PostedArticle& p = *Posting;
  // In such an area the sender written in the article does not count: a logged-in user's handle or
  // name from the user record replaces it.
  if (Authenticated && ReadBit(Ext.ExtAttribute, kExtAttrOwnName))
    p.From = ReadBit(Area.Attribute, kAttrHandleSigned) ? User.Handle.Get() : User.Name.Get();
  Log('!', "Post to " + Area.Name.Get());
  std::string dateText, timeText;
  if (p.Date.empty()) {
    dateText = TodayText();
    timeText = NowText(WithSeconds::No, WithHundredths::No);
  } else {
    ParseInternetDate(p.Date, dateText, 8, timeText, 5);
  }
  std::vector<std::string> lines;
  // The text is read before the base is opened, so an article that cannot be read does not leave a
  // newly created empty base behind.
  if (!p.ReadText(lines)) return false;
  // The first post to an area whose base was never made creates it.
  if (!OpenCachedBase(Area, Ext, true)) return false;
  // Opening the area has put its base into the cache in place of any other. The selection is
  // unchanged, and CheckGroup opens the selected group's base again for the next reading command.
  tMessageBase& base = *CachedBase;
  switch (Area.Kind) {
    case kAreaLocal: base.SetMailType(kMailTypeLocal); break;
    case kAreaNetmail:
      base.SetMailType(kMailTypeNetmail);
      base.SetNetmail(true);
      break;
    case kAreaEchomail: base.SetMailType(kMailTypeEchomail); break;
    default: break;
  }
  NetAddress address;
  GetAddress(Area.AkaNumber, address);
  base.NewMessage();
  base.SetLocal(true);
  base.SetExportPending(true);
  base.SetNetmail(Area.Kind == kAreaNetmail);
  base.SetOrigAddress(address);
  base.SetFromName(HeaderText(p.From));
  base.SetToName("All");
  base.SetSubject(HeaderText(p.Subject));
  base.SetTimeText(timeText);
  base.SetDateText(dateText);
  // The byte 1 that opens a kludge is a literal of its own, because a hex escape takes in the hex
  // digits after it: written in one piece, the C of CHRS below would become part of the number.
  base.AddKludgeLine("\x01" "ORIG-IP: " + Settings.IpAddress);
  // KludgeWord keeps the reader's Message-ID to one word, so the line stays an address part, a
  // blank and the id.
  base.AddKludgeLine("\x01" "MSGID: " + AddressToText(address) + "@NEWSSRV " + KludgeWord(p.MessageId));
  base.AddKludgeLine(std::string("\x01" "CHRS: ") + BbsCharset().ChrsKludge);
  base.AddKludgeLine("\x01" "TID: " + HeaderText(p.NewsReader));
  for (const std::string& line : lines) base.AddLine(line);
  AddTearAndOrigin(Area, base);
  // The message counts as written for the group only after the write has succeeded; on a failure
  // the caller is told false and the statistics stay as they were.
  if (WriteWithRetry(base) != 0) return false;
  CountWrite(Ext.NewsGroup.Get());
  return true;
}
