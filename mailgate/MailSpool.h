// The mail spool files "email_in.qor" (collected mail waiting to be tossed)
// and "emailout.qor" (scanned mail waiting to be sent).
//
// Layout: no file header; a sequence of entries, each a 521-byte SpoolRecord
// followed by TextSize bytes of text (an Internet message with CR LF line
// ends and its terminating zero byte). All numbers are 32-bit signed
// little-endian. The files are opened read-write and exclusive (mode 18), so
// no other process looks at a spool while it is used, and they are private:
// created for their owner only (0600), never opened through a link.
//
// Keeping mail safe:
// - An entry is appended in one piece and flushed to disk before the caller
//   goes on. The collection appends the entries of one message in one piece
//   before its DELE and flushes once, before its QUIT, and tags them in the
//   reserved bytes (CollectedUids.h: the write order and what it protects).
//   An append that fails or would leave half an entry cuts the file back to
//   where it was; a half entry left by a crash (power loss, SIGKILL) at the
//   end of the file is cut off by the next append, since the mail in it was
//   never deleted on the server.
// - Tossing marks each entry as delivered (bit 0 of Attribute, the same bit
//   that marks an outgoing entry as sent) with a flushed write in place right
//   after its message was posted, so a toss that is killed half-way skips the
//   delivered entries on the next run instead of posting them again; bit 2
//   marks the entry whose post had begun (see SpoolToss.h). A reader
//   that ignores the Attribute bits still reads every entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailgate/MessageText.h"
#include "runtime/FileObject.h"
#include "runtime/LittleEndian.h"

// Attribute bits of a spool entry.
constexpr int32_t kSpoolSent = 1;      // bit 0: outgoing sent / incoming delivered
constexpr int32_t kSpoolIncoming = 2;  // bit 1: collected mail
constexpr int32_t kSpoolPosting = 4;   // bit 2: incoming, its post has begun

// Message numbers of copies made by the forwarding rules.
constexpr int32_t kForwardCopyMsgNum = 999;
constexpr int32_t kAltFieldCopyMsgNum = 1;

struct SpoolRecord {
  PString<100> Name;       // incoming: the BBS user; outgoing: the newsgroup name
  sle32 MsgNum;            // POP3 number, 999 FWD copy, 1 ALTFIELD copy; outgoing -1
  sle32 Area;              // incoming: area to toss into; outgoing: area of origin
  sle32 TextSize;          // text bytes after the record, its zero byte included
  sle32 Attribute;         // kSpoolSent, kSpoolIncoming; other bits 0
  sle32 Tries;             // failed sends so far
  uint8_t Reserved[400] = {};  // zero bytes; collected entries carry their tag here
};
static_assert(sizeof(SpoolRecord) == 521);
static_assert(offsetof(SpoolRecord, Name) == 0);
static_assert(offsetof(SpoolRecord, MsgNum) == 101);
static_assert(offsetof(SpoolRecord, Area) == 105);
static_assert(offsetof(SpoolRecord, TextSize) == 109);
static_assert(offsetof(SpoolRecord, Attribute) == 113);
static_assert(offsetof(SpoolRecord, Tries) == 117);
static_assert(offsetof(SpoolRecord, Reserved) == 121);

constexpr int64_t kSpoolRecordSize = sizeof(SpoolRecord);
constexpr int64_t kSpoolAttributeOffset = offsetof(SpoolRecord, Attribute);

enum class SpoolDirection : bool { Outgoing = false, Incoming = true };

// Names F as a spool file (the incoming and outgoing spools and their work
// files): read-write and exclusive (mode 18), and private - created for its
// owner only and never opened through a link planted in its place. Every
// open of a spool file is prepared through it.
void AssignSpool(tFile& F, const std::string& fileName);

// The record of a new entry for text (which ends at its first zero byte or
// at its end).
SpoolRecord MakeSpoolRecord(const std::string& name, int32_t area, int32_t msgNum,
                            std::string_view text, SpoolDirection direction);

// Appends one entry and flushes it to disk. A spool that cannot be opened,
// created or written ends the program through FatalError; the file is never
// left with a partial entry by this call. SIGINT/SIGTERM/SIGHUP wait until
// the entry is complete.
void AppendSpool(const std::string& fileName, const std::string& name, int32_t area,
                 int32_t msgNum, std::string_view text, SpoolDirection direction);

// The same in two steps, for a caller that appends many entries and marks
// them afterwards: opens (or creates) the spool exclusively, then appends
// one entry with the caller's record and flushes it; the result is the
// entry's offset. Failures end the program as AppendSpool's do.
class tFile;
void OpenSpoolForAppend(tFile& F, const std::string& fileName);
int64_t AppendSpoolEntry(tFile& F, const std::string& fileName, const SpoolRecord& rec, std::string_view text);

// A spool kept open for a run of appends (the collection). Each Append
// writes its entries in one piece; with SpoolFlush::Later the flush to disk
// waits for Sync, which the collection calls before its QUIT (a POP3 server
// deletes nothing before an accepted QUIT, so until then a lost write only
// means the mail is fetched again).
enum class SpoolFlush { Now, Later };
class SpoolAppender {
 public:
  explicit SpoolAppender(std::string fileName);
  ~SpoolAppender();
  SpoolAppender(const SpoolAppender&) = delete;
  SpoolAppender& operator=(const SpoolAppender&) = delete;

  void Append(const std::vector<SpoolRecord>& records, const std::vector<std::string_view>& texts,
              SpoolFlush flush);
  // Flushes what Append left unflushed; false when the disk refused.
  bool Sync();

 private:
  std::string FileName;
  tFile F;
  std::vector<char> Block;  // kept between appends: no allocation per message
  bool Unflushed = false;
};
// The Name of an entry as the toss uses it: NUL bytes (padding written by
// other programs) left out, and byte 1 neutralised like all text that comes
// from a mail.
std::string SpoolEntryName(const SpoolRecord& rec);

// Checks an entry's record against the buffer and the rest of the file:
// 0 when the text fits, else a reason for the log.
std::string CheckSpoolEntry(const SpoolRecord& rec, int64_t entryOffset, int64_t fileSize);
