// Collected mail and its deletion on the server: how a message is spooled
// exactly once although qormail may be killed at any moment and a POP3
// server deletes only when the session ends with an accepted QUIT.
//
// A message is known by its identity: its unique id (UIDL; empty when the
// server has none) with the length and a 64-bit hash of its text as
// retrieved. Every incoming entry a collection writes carries its message's
// identity in a tag in the reserved bytes of its SpoolRecord (readers of the
// spool ignore them), with the session that wrote it and its place among
// the entries one message made (rule copies). The file "email_in.uid",
// beside the spool, holds text lines
//   "<mailbox> S <session>"             a session whose deletions may not be done
//   "<mailbox> I <session>:<len>:<hash>:<uid>"  a message that session spooled
//   "<mailbox> B <key>"                 a message too large to collect, the sysop told
// where the mailbox is "host:port user".
//
// Write order, and what each step protects:
// 1. The S line is appended and flushed before the session's first spool
//    entry: no entry stands for a message of a session not on record.
// 2. The entries of a message (with their tags) are written in one piece
//    before its DELE, and the spool is flushed to disk before any QUIT: a
//    server deletes only on an accepted QUIT (RFC 1939), so until then a
//    write lost to a crash only means the mail is fetched again. A message
//    cut off inside its entries is cut away from the spool on the next run
//    (nothing of it was deleted).
// 3. Its I line is appended (not flushed) after the entries and before the
//    DELE, so that a toss that empties the spool before the session is
//    settled does not make the message look new.
// 4. After an accepted QUIT (the deletions are done) the session's lines
//    go; after a whole walk of the mailbox, those of earlier sessions of the
//    mailbox as well. A QUIT that was not answered keeps them. The file is
//    rewritten through a work file, "email_in.uid.$$$", which the next run
//    takes up when a kill came between the erase and the move.
// On the next run, a message is retrieved first; when its identity is that
// of a message of a session still on record, it is deleted without being
// spooled again; any other message is spooled as new. So a server that
// hands out ids again never has new mail deleted unseen.
//
// A kill -9 (the page cache survives) neither loses nor doubles a message.
// A power loss never loses a message whose deletion was committed (the
// spool was flushed before the QUIT); it may lose unflushed entries, I lines
// and rewrites of the session it cut short, whose messages are then still
// on the server and are collected again, at worst a second time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "mailgate/MailSpool.h"
#include "runtime/FileObject.h"

constexpr const char* kCollectedUidFile = "email_in.uid";

// What tells one message on the server from every other.
struct MessageIdentity {
  std::string Uid;  // empty when the server has no UIDL
  uint64_t Hash = 0;
  uint32_t Length = 0;
  auto operator<=>(const MessageIdentity&) const = default;
};
MessageIdentity IdentifyMessage(const std::string& uid, std::string_view text);

// The tag of a collected entry, at the start of SpoolRecord::Reserved.
struct CollectedTag {
  char Magic[4] = {};         // "QUID"
  uint8_t Session[8] = {};    // little-endian 64 bits
  uint8_t TextHash[8] = {};   // little-endian 64 bits, FNV-1a of the text as retrieved
  le32 TextLength;            // bytes of that text
  uint8_t Copy = 0;           // 0-based place among the message's entries
  uint8_t Copies = 0;         // entries the message made
  PString<70> Uid;            // the POP3 unique id
};
static_assert(sizeof(CollectedTag) == 97);
static_assert(offsetof(CollectedTag, TextLength) == 20);
static_assert(offsetof(CollectedTag, Uid) == 26);
static_assert(sizeof(CollectedTag) <= sizeof(SpoolRecord::Reserved));

// Writes the tag and the time of collection (CollectionTime).
void PutCollectedTag(SpoolRecord& rec, uint64_t session, const MessageIdentity& id, int copy,
                     int copies);
// When the entry was collected, seconds since 1970 (as CurrentUnix gives
// them), kept in SpoolRecord::Reserved after the tag; 0 when unknown (an
// entry spooled before the time was kept).
constexpr size_t kCollectionTimeOffset = 100;
static_assert(kCollectionTimeOffset >= sizeof(CollectedTag) &&
              kCollectionTimeOffset + 4 <= sizeof(SpoolRecord::Reserved));
int32_t CollectionTime(const SpoolRecord& rec);
// False when the record carries no tag.
bool GetCollectedTag(const SpoolRecord& rec, uint64_t& session, MessageIdentity& id, int& copy,
                     int& copies);

// The spool's entries for one message (the message itself, a bounce, or
// the copies of forwarding rules).
struct CollectedEntry {
  std::string Name;
  int32_t Area = 0;
  int32_t MsgNum = 0;
  std::string Text;
};

// One collection session's hold on the spool and the id file.
class CollectedUids {
 public:
  CollectedUids(std::string idFile, std::string spoolFile, std::string mailbox);

  // Reads the id file and, when a session of this mailbox is on record,
  // walks the spool: a message cut off inside its entries is cut away, and
  // the identities of the recorded sessions' entries are gathered.
  void Recover();
  bool SpooledBefore(const MessageIdentity& id) const { return Known.count(id) != 0; }

  // Steps 1 to 3 for one message: the S line when it is the session's
  // first, its entries, tagged, in one write, then its I line. The caller
  // sends DELE after it.
  void Append(const std::vector<CollectedEntry>& entries, const MessageIdentity& id);
  // Before any QUIT: the spool's entries go to disk. False when the disk
  // refused (then no QUIT may be sent).
  bool SyncSpool();
  uint64_t Session() const { return SessionToken; }

  // Oversize messages the sysop has been told about.
  bool LargeReported(const std::string& key) const { return Large.count(key) != 0; }
  void NoteLarge(const std::string& key);  // told now, or met again

  enum class Walk { Whole, Partial };
  // The end of the session: rewrites the id file as step 4 says.
  void Finish(bool quitAccepted, Walk walk);

 private:
  void BeginSpooling();
  void Spooled(const MessageIdentity& id);
  std::string WorkFile() const { return IdFile + ".$$$"; }
  void AppendLine(const std::string& line);
  std::string IdentityLine(uint64_t session, const MessageIdentity& id) const;

  std::string IdFile, SpoolFile, Mailbox;
  uint64_t SessionToken = 0;
  bool SessionWritten = false;
  std::set<std::string> Others;               // lines of other mailboxes, as they are
  std::set<uint64_t> Earlier;                 // sessions of this mailbox on record
  std::set<std::string> Large, LargeSeen;     // keys on record, keys met in this run
  std::map<MessageIdentity, uint64_t> Known;  // messages of sessions on record, by session
  tFile Journal;                              // the id file while the session appends to it
  SpoolAppender Spool;                        // the spool while the session appends to it
};
