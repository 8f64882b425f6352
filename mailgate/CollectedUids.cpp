/*
 * Keeps the on-disk record by which a later run recognises mail that was spooled but whose
 * deletion on the server was never confirmed. Recover loads that record from the id file and from
 * the tags inside the spool into Known, which answers whether a retrieved message is already
 * spooled. Append puts the session on record, writes a message's tagged entries and then its
 * identity line, and Finish decides which sessions stay and rewrites the id file. Recover has to
 * run before Append and Finish, because Finish writes the file anew from what Recover loaded, and
 * other mailboxes' lines would otherwise be lost.
 */
#include "mailgate/CollectedUids.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "mailgate/FatalError.h"
#include "mailgate/Pop3Client.h"
#include "platform/FileSystem.h"
#include "runtime/FileObject.h"
#include "runtime/FileUtil.h"
#include "runtime/SystemLog.h"

namespace {

// Stored in spools on disk: with another value here, Recover would take the entries already there
// for untagged ones.
constexpr char kTagMagic[4] = {'Q', 'U', 'I', 'D'};

// The unsigned char matters: bytes above 127 then hash alike whether char is signed or not. Hashes
// are kept in the id file and the spool between runs, so the result for a given text must not
// change.
uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// Pads to 16 digits by filling from the right, so 170 becomes 00000000000000aa.
std::string Hex64(uint64_t v) {
  char text[17];
  for (int i = 15; i >= 0; --i, v >>= 4) text[i] = "0123456789abcdef"[v & 15];
  text[16] = 0;
  return text;
}

// Takes 1 to 16 lowercase digits; 16 of them fill the 64 bits exactly, so the shift loses nothing.
// "aa" gives 10, then 10 * 16 + 10 = 170. On a false return v may already hold part of the number.
bool ParseHex64(const std::string& s, uint64_t& v) {
  if (s.empty() || s.size() > 16) return false;
  v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
  }
  return true;
}

// A session token no earlier run of this system has used.
uint64_t NewSessionToken() {
  uint64_t token = 0;
  // Without random bytes the token still differs by time and process id, mixed in below.
  if (getrandom(&token, sizeof token, 0) != ssize_t(sizeof token)) token = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  token ^= uint64_t(ts.tv_sec) * 1000000007ULL ^ uint64_t(ts.tv_nsec) ^ (uint64_t(getpid()) << 40);
  // Zero is never handed out; it is the value session variables start with in this code.
  return token == 0 ? 1 : token;
}

// The id file's lines, read through the file layer; empty when it is missing.
std::vector<std::string> ReadLines(const std::string& fileName) {
  std::vector<std::string> lines;
  tFile F;
  AssignSpool(F, fileName);
  if (!F.Open(1)) return lines;
  std::string text(size_t(std::max<int64_t>(F.FileSize(), 0)), '\0');
  int32_t got = text.empty() ? 0 : F.BlockRead(text.data(), int32_t(text.size()));
  // A failed read counts as no bytes and a short one keeps just the bytes that arrived.
  text.resize(size_t(std::max(got, 0)));
  F.Close();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;  // a line cut off by a crash is no line
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// "<mailbox> <kind> <value>": the mailbox may hold blanks, kind and value not.
bool SplitLine(const std::string& line, std::string& mailbox, std::string& kind, std::string& value) {
  // Splits from the right, since the mailbox itself holds a blank: "mail:110 bbs S 00aa" gives
  // "mail:110 bbs", "S" and "00aa".
  size_t b2 = line.rfind(' ');
  // With b2 at 0, b2 - 1 below would wrap round and search the whole line again.
  if (b2 == std::string::npos || b2 == 0) return false;
  size_t b1 = line.rfind(' ', b2 - 1);
  if (b1 == std::string::npos) return false;
  mailbox = line.substr(0, b1);
  kind = line.substr(b1 + 1, b2 - b1 - 1);
  value = line.substr(b2 + 1);
  return !value.empty();
}

// "<session>:<len>:<hash>:<uid>"
bool ParseIdentity(const std::string& value, uint64_t& session, MessageIdentity& id) {
  // A missing colon carries npos through to c, so one test covers all three. The uid is whatever
  // follows the third colon and may hold colons itself.
  size_t a = value.find(':');
  size_t b = a == std::string::npos ? a : value.find(':', a + 1);
  size_t c = b == std::string::npos ? b : value.find(':', b + 1);
  if (c == std::string::npos) return false;
  uint64_t length = 0;
  if (!ParseHex64(value.substr(0, a), session) || !ParseHex64(value.substr(b + 1, c - b - 1), id.Hash))
    return false;
  const std::string len = value.substr(a + 1, b - a - 1);
  // Ten digits are enough for any 32-bit length and few enough that stoull cannot throw.
  if (len.empty() || len.size() > 10 || len.find_first_not_of("0123456789") != std::string::npos) return false;
  length = std::stoull(len);
  id.Length = uint32_t(length);
  id.Uid = value.substr(c + 1);
  return id.Uid.empty() || SafeUniqueId(id.Uid);
}

}  // namespace

MessageIdentity IdentifyMessage(const std::string& uid, std::string_view text) {
  MessageIdentity id;
  // The tag's Uid field holds 70 characters. A longer id is dropped rather than cut, so that the
  // identity read back from a tag equals this one; hash and length then tell the message apart.
  id.Uid = uid.size() <= 70 ? uid : std::string();
  id.Hash = Fnv1a(text);
  id.Length = uint32_t(text.size());
  return id;
}

void PutCollectedTag(SpoolRecord& rec, uint64_t session, const MessageIdentity& id, int copy,
                     int copies) {
  CollectedTag tag;
  std::memcpy(tag.Magic, kTagMagic, 4);
  Put64(tag.Session, session);
  Put64(tag.TextHash, id.Hash);
  tag.TextLength = id.Length;
  // One byte each, which is why Append limits copies to 255.
  tag.Copy = uint8_t(copy);
  tag.Copies = uint8_t(copies);
  tag.Uid = id.Uid;
  std::memcpy(rec.Reserved, &tag, sizeof tag);
}

bool GetCollectedTag(const SpoolRecord& rec, uint64_t& session, MessageIdentity& id, int& copy,
                     int& copies) {
  CollectedTag tag;
  std::memcpy(&tag, rec.Reserved, sizeof tag);
  if (std::memcmp(tag.Magic, kTagMagic, 4) != 0) return false;
  session = Get64(tag.Session);
  id.Hash = Get64(tag.TextHash);
  id.Length = tag.TextLength;
  id.Uid = tag.Uid.Get();
  copy = tag.Copy;
  copies = tag.Copies;
  // Recover takes copy + 1 == copies as the end of a message, so a place outside the count is
  // refused. The output arguments are already filled by then and mean nothing on false.
  return copies >= 1 && copy < copies;
}

// Spool is built from the member SpoolFile, as the parameter has been moved from by then; this
// needs SpoolFile declared before Spool in the class.
CollectedUids::CollectedUids(std::string idFile, std::string spoolFile, std::string mailbox)
    : IdFile(std::move(idFile)), SpoolFile(std::move(spoolFile)), Mailbox(std::move(mailbox)),
      SessionToken(NewSessionToken()), Spool(SpoolFile) {}

void CollectedUids::Recover() {
  {
    // Killed between the erase and the move of a rewrite: the work file
    // holds the lines.
    tFile work;
    work.Assign(WorkFile());
    // When both files exist the id file counts, because the work file may have been only partly
    // written.
    if (!PathExists(IdFile) && PathExists(WorkFile())) MoveFile(&work, IdFile);
  }
  // Held back until every S line is read, so the order of lines does not matter; an identity whose
  // session has no S line is dropped.
  std::vector<std::pair<uint64_t, MessageIdentity>> listed;
  for (const std::string& line : ReadLines(IdFile)) {
    std::string mailbox, kind, value;
    uint64_t session = 0;
    MessageIdentity id;
    // Lines of another form (older runs kept bare ids) have no meaning now.
    if (!SplitLine(line, mailbox, kind, value) || (kind != "S" && kind != "I" && kind != "B")) continue;
    if (mailbox != Mailbox)
      Others.insert(line);
    else if (kind == "S" && ParseHex64(value, session))
      Earlier.insert(session);
    else if (kind == "I" && ParseIdentity(value, session, id))
      listed.emplace_back(session, id);
    else if (kind == "B")
      Large.insert(value);
  }
  for (const auto& [session, id] : listed)
    if (Earlier.count(session)) Known[id] = session;
  // Tags count only for recorded sessions, so without one there is nothing to look for in the
  // spool.
  if (Earlier.empty()) return;

  tFile F;
  AssignSpool(F, SpoolFile);
  if (!F.Open(1)) return;
  const int64_t size = F.FileSize();
  int64_t pos = 0;
  int64_t messageStart = 0;  // first entry of the last message of a recorded session
  bool messageOpen = false;  // that message still lacks entries
  bool damaged = false;
  std::vector<MessageIdentity> lastMessage;
  while (pos < size) {
    SpoolRecord rec;
    if (size - pos < kSpoolRecordSize) break;
    F.Seek(pos);
    int32_t textSize = 0;
    // After a failed read textSize stays 0 and the entry is treated as damaged below.
    if (F.BlockRead(&rec, kSpoolRecordSize) == kSpoolRecordSize && F.IOResult() == 0) textSize = rec.TextSize;
    if (textSize < 1 || size_t(textSize) > kMessageTextBytes) {
      // Unreadable or damaged: what lies beyond is unknown, so nothing is
      // cut here (the toss reports it).
      damaged = true;
      break;
    }
    if (pos + kSpoolRecordSize + textSize > size) break;  // cut off inside its text
    uint64_t session = 0;
    MessageIdentity id;
    int copy = 0, copies = 0;
    if (GetCollectedTag(rec, session, id, copy, copies) && Earlier.count(session)) {
      if (copy == 0) {
        messageStart = pos;
        lastMessage.clear();
      }
      lastMessage.push_back(id);
      Known[id] = session;
      // With three copies, places 0 and 1 leave the message open and place 2 closes it.
      messageOpen = copy + 1 < copies;
    } else {
      messageOpen = false;
    }
    pos += kSpoolRecordSize + textSize;
  }
  // A kill inside the write of a message's entries: nothing of it was
  // deleted on the server, so it goes from the spool and comes again.
  const int64_t cut = messageOpen ? messageStart : pos;
  // Say a message of two 528-byte entries starts at 527 and the file ends at 1155: the first copy
  // ends at 1055, the second breaks off inside its record, the message is still open and the cut
  // is at 527. If no message is open, only the broken entry after the last whole one goes.
  if (!damaged && cut < size) {
    // Were they left in Known, the message would be deleted on the server although its entries are
    // gone.
    if (messageOpen)
      for (const MessageIdentity& id : lastMessage) Known.erase(id);
    if (ftruncate(F.Handle(), cut) == 0) {
      F.Os.Sync();
      LogEntry('!', "Removed an incomplete entry at the end of " + SpoolFile + " (" +
                        std::to_string(size - cut) + " bytes)");
    }
  }
  F.Close();
}

void CollectedUids::BeginSpooling() {
  if (SessionWritten) return;
  AssignSpool(Journal, IdFile);
  if (!Journal.Open(1) && !Journal.CreateNew(1) && !Journal.Open(1))
    FatalError("Unable to update " + IdFile);
  // A line cut off by a crash must not swallow the session's line.
  std::string start;
  if (int64_t size = Journal.FileSize(); size > 0) {
    char last = 0;
    Journal.Seek(size - 1);
    if (Journal.BlockRead(&last, 1) == 1 && last != '\n') start = "\n";
    Journal.IOResult();
  }
  AppendLine(start + Mailbox + " S " + Hex64(SessionToken) + "\n");
  if (Journal.Os.Sync() != 0) FatalError("Unable to update " + IdFile);
  SessionWritten = true;
}

void CollectedUids::Spooled(const MessageIdentity& id) {
  // Entered at once, so the same message met again in this session also counts as spooled.
  Known[id] = SessionToken;
  if (SessionWritten) AppendLine(IdentityLine(SessionToken, id));
}

void CollectedUids::AppendLine(const std::string& line) {
  // Each line must bring its own line end, as nothing is added here.
  Journal.Seek(Journal.FileSize());
  int32_t written = Journal.BlockWrite(line.data(), int32_t(line.size()));
  if (Journal.IOResult() != 0 || written != int32_t(line.size())) FatalError("Unable to update " + IdFile);
}

std::string CollectedUids::IdentityLine(uint64_t session, const MessageIdentity& id) const {
  return Mailbox + " I " + Hex64(session) + ":" + std::to_string(id.Length) + ":" + Hex64(id.Hash) +
         ":" + id.Uid + "\n";
}

// Kept apart from Large, so that Finish can tell keys met in this run from those merely on record.
void CollectedUids::NoteLarge(const std::string& key) { LargeSeen.insert(key); }

void CollectedUids::Finish(bool quitAccepted, Walk walk) {
  std::set<uint64_t> keep = Earlier;
  // A whole walk has met all that was left of earlier sessions, so the accepted QUIT settles them
  // too; after a partial walk they stay.
  if (quitAccepted && walk == Walk::Whole) keep.clear();
  if (!quitAccepted && SessionWritten) keep.insert(SessionToken);
  // Oversize keys: after a whole walk only those still on the server.
  std::set<std::string> large = LargeSeen;
  // A key not met in a partial walk may still be on the server, and dropping it would have the
  // sysop told again.
  if (walk == Walk::Partial) large.insert(Large.begin(), Large.end());
  const bool sameSessions = keep == Earlier && !(SessionWritten && !keep.count(SessionToken));
  // Nothing was spooled and nothing on record changed, so the file is left untouched.
  if (sameSessions && !SessionWritten && large == Large) return;

  Journal.Close();
  std::string text;
  for (const std::string& line : Others) text += line + "\n";
  for (uint64_t s : keep) text += Mailbox + " S " + Hex64(s) + "\n";
  for (const auto& [id, session] : Known)
    if (keep.count(session)) text += IdentityLine(session, id);
  for (const std::string& k : large) text += Mailbox + " B " + k + "\n";

  tFile F;
  AssignSpool(F, IdFile);
  if (text.empty()) {
    F.Erase();
    return;
  }
  // A work file moved in place of the old one: a kill before the erase
  // keeps the old lines, one after it leaves the work file, which Recover
  // takes up.
  tFile W;
  AssignSpool(W, WorkFile());
  if (!W.Create(1)) {
    LogEntry('!', "Unable to update " + IdFile);
    return;
  }
  int32_t written = W.BlockWrite(text.data(), int32_t(text.size()));
  bool ok = W.IOResult() == 0 && written == int32_t(text.size());
  if (!ok) {
    W.Erase();
    LogEntry('!', "Unable to update " + IdFile);
    return;
  }
  W.Close();
  F.Erase();
  if (!MoveFile(&W, IdFile)) LogEntry('!', "Unable to update " + IdFile);
}

void CollectedUids::Append(const std::vector<CollectedEntry>& entries, const MessageIdentity& id) {
  // Returns before BeginSpooling, so a message without entries puts no session on record.
  if (entries.empty()) return;
  BeginSpooling();
  std::vector<SpoolRecord> records;
  std::vector<std::string_view> texts;
  records.reserve(entries.size());
  texts.reserve(entries.size());
  const int copies = int(std::min<size_t>(entries.size(), 255));
  for (int i = 0; i < copies; ++i) {
    const CollectedEntry& e = entries[size_t(i)];
    records.push_back(MakeSpoolRecord(e.Name, e.Area, e.MsgNum, e.Text, SpoolDirection::Incoming));
    PutCollectedTag(records.back(), SessionToken, id, i, copies);
    // A view into the caller's entry, which must stay unchanged until Spool.Append returns.
    texts.emplace_back(e.Text);
  }
  // All copies go in one call, and the flush is left to SyncSpool, so a session needs one flush
  // instead of one per message.
  Spool.Append(records, texts, SpoolFlush::Later);
  Spooled(id);
}

bool CollectedUids::SyncSpool() { return Spool.Sync(); }
