// Placing one complete new message into a message area: open (or create) the
// area's base, write the header, the PID/MSGID/REPLY kludges, the text and,
// for echomail, the tear and origin lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/MessageAreas.h"
#include "msgbase/MessageBase.h"

// The program banner written in the PID kludge.
inline constexpr char kPidBanner[] = "QorBBS/OS2 v0.10.rc1";

// Results of PostMessage besides 0 and the codes of WriteMessage.
constexpr int32_t kErrNoSuchArea = 2;        // no such record, or an unused one
constexpr int32_t kErrBaseNotOpened = 3;     // the base could neither be opened nor created

// Attributes of a message being posted; all off by default.
struct PostFlags {
  bool ReceiptRequest = false;
  bool Private = false;
  bool ReturnReceipt = false;
  bool KillSent = false;
  bool Crash = false;
  bool FileAttach = false;
  bool Sent = false;
  bool Received = false;
};

// For echomail areas with the tear/origin attribute: "---" and the origin
// line " * Origin: <origin> (<address>)", the origin cut to fit 79 columns.
void AddTearAndOrigin(const MessageAreaRecord& Area, tMessageBase& Base);

// While one lives on a thread, PostMessage on that thread keeps the bases it
// opens open for the next post into them instead of opening and closing each
// base per message (a toss posts thousands in a row). Kept bases are closed
// when it ends, when a post into them fails, and when more than a few are
// kept. Only bases that stay current while open are kept (JAM: a kept base
// notices at its next write when another program has replaced its files,
// and opens the new ones); other formats are opened and closed per message
// as without a run.
class tPostingRun {
 public:
  tPostingRun();
  ~tPostingRun();
  tPostingRun(const tPostingRun&) = delete;
  tPostingRun& operator=(const tPostingRun&) = delete;

  // The run of this thread, or nullptr.
  static tPostingRun* Current();
  // The kept base of typedPath, or nullptr.
  tMessageBase* Find(const std::string& typedPath);
  // Keeps the open base of typedPath; when many are kept already, those
  // are closed first.
  tMessageBase* Keep(const std::string& typedPath, std::unique_ptr<tMessageBase> base);
  void Drop(const std::string& typedPath);

 private:
  static constexpr size_t kMaxKept = 16;
  std::vector<std::pair<std::string, std::unique_ptr<tMessageBase>>> Kept;
  tPostingRun* Outer;
};

// Points export announcements at the message-base directory, then tries
// WriteMessage up to 10 times; the code of the last attempt, 0 once stored.
int32_t WriteWithRetry(tMessageBase& Base);

// One message to post: the area of record AreaRecord (1-based) of
// messages.ra, the header fields, the attributes and the text lines.
// DestText and OrigText are addresses as typed (netmail only, may be empty);
// DateText "MM-DD-YY", TimeText "HH:II"; ReplyId the MSGID text of the
// message answered, or empty.
// Every member has an initialiser, so a designated initialiser may leave any out.
struct PostRequest {
  uint16_t AreaRecord = 0;
  std::string ToName{};
  std::string FromName{};
  std::string Subject{};
  PostFlags Flags{};
  std::vector<std::string> Lines{};
  std::string DestText{};
  std::string OrigText{};
  std::string DateText{};
  std::string TimeText{};
  std::string ReplyId{};
  // Further kludge lines (byte 1 first), written after PID, MSGID and REPLY.
  std::vector<std::string> Kludges{};
};

// Opens (or creates) the base of area record AreaRecord as PostMessage
// would, and keeps it open in the thread's posting run where it can: 0, or
// kErrNoSuchArea / kErrBaseNotOpened. For work that must not happen when
// the message cannot be stored after all.
int32_t OpenAreaBase(uint16_t AreaRecord);

// Posts Post into its area.
// Result 0 when the message was stored; MsgNumber then holds its number.
// A missing area or a base that cannot be opened gives a non-zero code and
// leaves MsgNumber alone; a message that could not be written gives the
// write's code (MsgNumber as the base reports it for the unwritten message).
int32_t PostMessage(const PostRequest& Post, int32_t& MsgNumber);
