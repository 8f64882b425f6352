/*
 * Posts a message in three stages: find the area's base already open or open it, fill in header,
 * kludges and text, then write with retries. A per-thread run object can hold bases open between
 * posts; without one, or for a base that does not stay current while open, the base serves one
 * message and is closed. A base pointer and a separate owner travel together through these steps:
 * an empty owner means that the run holds the base. A failed write takes a held base out of the
 * run, so the next post opens it afresh.
 */
#include "msgbase/PostMessage.h"

#include <memory>

#include "msgbase/FtnText.h"
#include "runtime/Config.h"

namespace {

constexpr int kWriteAttempts = 10;
constexpr size_t kOriginColumns = 79;
constexpr size_t kOriginDecoration = 12;  // " * Origin: " and the "(" before the address

NetAddress AreaAddress(const MessageAreaRecord& area) {
  NetAddress a;
  GetAddress(area.AkaNumber, a);
  return a;
}

// One pointer per thread, so a base held by a run is not handed to posts on other threads.
thread_local tPostingRun* CurrentRun = nullptr;

}  // namespace

// Runs nest: the new one hides the run before it until its destructor puts Outer back. They must
// therefore end in reverse order, on the thread that made them.
tPostingRun::tPostingRun() : Outer(CurrentRun) { CurrentRun = this; }

tPostingRun::~tPostingRun() {
  for (auto& kept : Kept) CloseMessageBase(kept.second);
  CurrentRun = Outer;
}

tPostingRun* tPostingRun::Current() { return CurrentRun; }

// Compares the typed path exactly, so another spelling of the same path counts as another base.
// The run keeps ownership; the pointer holds until Drop, a Keep that finds the run full, or the
// end of the run.
tMessageBase* tPostingRun::Find(const std::string& typedPath) {
  for (auto& kept : Kept)
    if (kept.first == typedPath) return kept.second.get();
  return nullptr;
}

// The seventeenth base closes the sixteen before it, which invalidates pointers handed out for
// them. Growth of the vector does not, since the entries own their bases through unique_ptr.
tMessageBase* tPostingRun::Keep(const std::string& typedPath, std::unique_ptr<tMessageBase> base) {
  if (Kept.size() >= kMaxKept) {
    for (auto& kept : Kept) CloseMessageBase(kept.second);
    Kept.clear();
  }
  Kept.emplace_back(typedPath, std::move(base));
  return Kept.back().second.get();
}

void tPostingRun::Drop(const std::string& typedPath) {
  for (size_t i = 0; i < Kept.size(); ++i)
    if (Kept[i].first == typedPath) {
      CloseMessageBase(Kept[i].second);
      Kept.erase(Kept.begin() + ptrdiff_t(i));
      return;
    }
}

void AddTearAndOrigin(const MessageAreaRecord& Area, tMessageBase& Base) {
  if (!ReadBit(Area.Attribute, kAttrTearAndOrigin) || Area.Kind != kAreaEchomail) return;
  std::string address = AddressToText(AreaAddress(Area));
  std::string origin = Area.OriginLine.Get();
  if (origin.empty()) origin = Config().OriginLine.Get();
  // The comparison guards an unsigned subtraction: an address of 67 characters or more gives room
  // 0 instead of a huge number. With the 7 characters of 2:280/5 the origin gets 79 - 12 - 7 = 60.
  size_t room = kOriginColumns - kOriginDecoration > address.size()
                    ? kOriginColumns - kOriginDecoration - address.size()
                    : 0;
  Base.AddLine("---");
  Base.AddLine(" * Origin: " + origin.substr(0, room) + " (" + address + ")");
}

// Retries follow at once, without a pause, and stop at the first 0.
int32_t WriteWithRetry(tMessageBase& Base) {
  SetExportDirectory(AddSeparator(Config().MsgBasePath.Get()));
  int32_t code = 0;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt)
    if ((code = Base.WriteMessage()) == 0) break;
  return code;
}

namespace {

// The base of area record AreaRecord, from the thread's posting run or
// opened (or created) now; an opened one is kept in the run where it can
// be, else left in owned for the caller to close. 0, kErrNoSuchArea or
// kErrBaseNotOpened.
int32_t FindOrOpenAreaBase(uint16_t AreaRecord, MessageAreaRecord& area, std::string& typedPath,
                           std::unique_ptr<tMessageBase>& owned, tMessageBase*& base) {
  if (AreaRecord == 0) return kErrNoSuchArea;
  MessageAreaExtRecord ext;
  ReadMessageArea(area, AreaRecord, AreaLookup::ByRecordNumber);
  ReadMessageAreaExt(ext, AreaRecord, AreaLookup::ByRecordNumber);
  // An unused record has area number 0, so the number is tested before a path is built from it.
  if (area.AreaNum == 0) return kErrNoSuchArea;
  typedPath = MakeMessageBasePath(area.AreaNum, area.BasePath.Get(), area.Attribute, ext.ExtAttribute);
  tPostingRun* run = tPostingRun::Current();
  base = run ? run->Find(typedPath) : nullptr;
  if (base) return 0;
  if (!OpenOrCreateMessageBase(owned, typedPath)) return kErrBaseNotOpened;
  // Keep empties owned, and callers rely on that: a base still in owned is theirs to close, an
  // empty owned means the run has it.
  base = run && owned->StaysCurrentWhileOpen() ? run->Keep(typedPath, std::move(owned)) : owned.get();
  return 0;
}

}  // namespace

int32_t OpenAreaBase(uint16_t AreaRecord) {
  MessageAreaRecord area;
  std::string typedPath;
  std::unique_ptr<tMessageBase> owned;
  tMessageBase* base = nullptr;
  int32_t rc = FindOrOpenAreaBase(AreaRecord, area, typedPath, owned, base);
  if (owned) CloseMessageBase(owned);
  return rc;
}

int32_t PostMessage(const PostRequest& Post, int32_t& MsgNumber) {
  const PostFlags& Flags = Post.Flags;
  MessageAreaRecord area;
  std::string typedPath;
  std::unique_ptr<tMessageBase> owned;  // a base opened for this message alone
  tMessageBase* base = nullptr;
  // Returning here, before MsgNumber is assigned, leaves the caller's value untouched when there
  // is no base.
  if (int32_t rc = FindOrOpenAreaBase(Post.AreaRecord, area, typedPath, owned, base)) return rc;
  tPostingRun* run = tPostingRun::Current();

  bool netmail = area.Kind == kAreaNetmail;
  switch (area.Kind) {
    case kAreaLocal: base->SetMailType(kMailTypeLocal); break;
    case kAreaNetmail:
      base->SetMailType(kMailTypeNetmail);
      base->SetNetmail(true);
      break;
    default: base->SetMailType(kMailTypeEchomail); break;
  }

  NetAddress orig = AreaAddress(area);
  NetAddress dest;
  if (netmail) {
    // The area's own address goes in first so that a partly typed one is completed from it: with
    // 2:280/5, the text "3" becomes 2:280/3. Outside netmail dest keeps its default.
    dest = orig;
    if (!Post.DestText.empty()) {
      std::string text = Post.DestText;
      ParseAddress(text, dest);
    }
    if (!Post.OrigText.empty()) {
      std::string text = Post.OrigText;
      ParseAddress(text, orig);
    }
  }

  base->NewMessage();
  base->SetOrigAddress(orig);
  base->SetDestAddress(dest);
  base->SetFromName(Post.FromName);
  base->SetToName(Post.ToName);
  base->SetSubject(Post.Subject);
  base->SetDateText(Post.DateText);
  base->SetTimeText(Post.TimeText);
  base->SetLocal(true);
  base->SetExportPending(true);
  base->SetNetmail(netmail);
  base->SetKillSent(area.Kind == 3 ? true : Flags.KillSent);
  base->SetCrash(Flags.Crash);
  base->SetReceiptRequest(Flags.ReceiptRequest);
  base->SetReturnReceipt(Flags.ReturnReceipt);
  base->SetFileAttach(Flags.FileAttach);
  // These three are set only when asked for; unlike the attributes above, a false flag makes no
  // call and leaves what NewMessage set up.
  if (Flags.Received) base->SetReceived(true);
  if (Flags.Sent) base->SetSent(true);
  if (Flags.Private) base->SetPrivate(true);

  base->AddKludgeLine(std::string("\x01" "PID: ") + kPidBanner);
  base->AddKludgeLine(MakeMsgIdLine(orig));
  // A kludge is one line: a line break in the identifier (it comes from a
  // mail or news header) would start a line of its own, a kludge or text
  // the sender made up.
  std::string replyId = Post.ReplyId.substr(0, Post.ReplyId.find_first_of("\r\n"));
  if (!replyId.empty()) base->AddKludgeLine("\x01" "REPLY: " + replyId);
  for (const std::string& kludge : Post.Kludges) base->AddKludgeLine(kludge.substr(0, kludge.find_first_of("\r\n")));
  for (const std::string& line : Post.Lines) base->AddLine(line);
  AddTearAndOrigin(area, *base);

  int32_t code = WriteWithRetry(*base);
  // The number has to be read before the base is closed or dropped below, which frees the object.
  MsgNumber = base->GetMessageNumber();
  // With owned empty, base came from Find or Keep, so run cannot be null in the last branch.
  if (owned)
    CloseMessageBase(owned);
  else if (code != 0)
    run->Drop(typedPath);
  return code;
}
