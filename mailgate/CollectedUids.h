// Collected mail and its deletion on the server: how a message is spooled
// exactly once although qormail may be killed at any moment and a POP3
// server deletes only when the session ends with an accepted QUIT.
//
// Every incoming entry a collection writes carries a tag in the reserved
// bytes of its SpoolRecord (readers of the spool ignore them): the session
// that wrote it, the message's unique id (UIDL, empty when the server has
// none), the length and a 64-bit hash of its text as retrieved, and its
// place among the entries one message made (rule copies). The entries of
// one message go to the spool in one write with one flush to disk; only
// then is DELE sent. The file "email_in.uid", beside the spool, holds text
// lines "<mailbox> S <session>" for sessions whose deletions are not known
// to be done, and "<mailbox> B <key>" for messages too large to collect that
// the sysop has been told about; the mailbox is "host:port user".
//
// Write order, and what each step protects:
// 1. The session line is appended and flushed before the session's first
//    spool entry: an entry of a session that is not on record never stands
//    for a message still on the server.
// 2. The entries of a message are written and flushed before its DELE: a
//    kill before the flush leaves the message on the server; a message cut
//    off inside its entries is cut away from the spool on the next run
//    (nothing of it was deleted).
// 3. After an accepted QUIT (the deletions are done) the session's line is
//    removed; after a whole walk of the mailbox, earlier sessions of the
//    mailbox go as well. A QUIT that was not answered keeps them.
// On the next run, a message whose id, length and hash equal those of an
// entry of a session still on record is deleted without being spooled
// again; any other message is retrieved and spooled as new. So a server
// that hands out ids again never has new mail deleted unseen, and an entry
// that has left the spool (tossed, or removed by hand) stands for nothing.
//
// A kill -9 (the page cache survives) neither loses nor doubles a message.
// A power loss may lose the unflushed rewrite of step 3 (harmless: the
// hashes still tell new mail from old) but never a spooled message.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "mailgate/MailSpool.h"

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

void PutCollectedTag(SpoolRecord& rec, uint64_t session, const MessageIdentity& id, int copy,
                     int copies);
// False when the record carries no tag.
bool GetCollectedTag(const SpoolRecord& rec, uint64_t& session, MessageIdentity& id, int& copy,
                     int& copies);

class CollectedUids {
 public:
  CollectedUids(std::string idFile, std::string spoolFile, std::string mailbox);

  // Reads the id file and, when a session of this mailbox is on record,
  // walks the spool: a message cut off inside its entries is cut away, and
  // the identities of the recorded sessions' entries are gathered.
  void Recover();
  bool SpooledBefore(const MessageIdentity& id) const { return Spooled.count(id) != 0; }

  // Before the session's first spool entry: its line goes to disk.
  void BeginSpooling();
  uint64_t Session() const { return SessionToken; }

  // Oversize messages the sysop has been told about.
  bool LargeReported(const std::string& key) const { return Large.count(key) != 0; }
  void NoteLarge(const std::string& key);  // told now, or met again

  enum class Walk { Whole, Partial };
  // The end of the session: rewrites the id file as step 3 says.
  void Finish(bool quitAccepted, Walk walk);

 private:
  std::string WorkFile() const { return IdFile + ".$$$"; }
  std::string IdFile, SpoolFile, Mailbox;
  uint64_t SessionToken = 0;
  bool SessionWritten = false;
  std::set<std::string> Others;             // lines of other mailboxes, as they are
  std::set<uint64_t> Earlier;               // sessions of this mailbox on record
  std::set<std::string> Large, LargeSeen;   // keys on record, keys met in this run
  std::set<MessageIdentity> Spooled;        // entries of sessions on record
};

// The spool's entries for one message: written in one piece with the tags
// of this session, flushed, before the message may be deleted.
struct CollectedEntry {
  std::string Name;
  int32_t Area = 0;
  int32_t MsgNum = 0;
  std::string Text;
};
void AppendCollected(const std::string& spoolFile, const std::vector<CollectedEntry>& entries,
                     uint64_t session, const MessageIdentity& id);
