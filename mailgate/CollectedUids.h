// The unique ids (POP3 UIDL) of messages that are in the spool but whose
// deletion on the server may not have taken effect yet. A POP3 server
// deletes only when the session ends with QUIT, so a collection cut short
// (the server gone in the middle of a message, qormail killed) would fetch
// the messages it had already spooled once more. Such a message is found by
// its id on the next run and deleted without being spooled a second time.
//
// File "email_in.uid", beside the spool: one line per message, the mailbox
// key (host:port and user name), a blank, the id. Each id is added and
// flushed to disk after the message's spool entry and before its DELE; at
// the end of a run the file keeps only the ids still on the server.
#pragma once

#include <set>
#include <string>

constexpr const char* kCollectedUidFile = "email_in.uid";

class CollectedUids {
 public:
  CollectedUids(std::string fileName, std::string mailbox);

  // The id was spooled by an earlier run; it stays in the file.
  bool TakeSpooled(const std::string& uid);
  // The message was spooled now: the id goes to disk before the DELE.
  void AddSpooled(const std::string& uid);
  // Rewrites the file with the ids seen or added in this run (and those of
  // other mailboxes); removes it when none is left. After a partial walk of
  // the mailbox the earlier ids that were not met stay as well.
  enum class Walk { Whole, Partial };
  void Finish(Walk walk);

 private:
  std::string FileName;
  std::string Mailbox;
  std::set<std::string> Earlier;  // ids of this mailbox from the file
  std::set<std::string> Keep;     // ids still to be remembered
  std::set<std::string> Others;   // lines of other mailboxes, kept as they are
};

class tPOP3client;
// The unique id of message MsgNum ("UIDL n"); empty when the server has none.
std::string QueryUniqueId(tPOP3client& Client, int32_t MsgNum);
