// The ids of spooled messages: kept while their messages may still be on the
// server, pruned after a whole walk of the mailbox, and read from a real
// UIDL reply.
#include "mailgate/CollectedUids.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mailgate/Pop3Client.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CollectedUids, RemembersUntilGoneFromServer) {
  TempDir dir;
  std::string file = dir.File("email_in.uid");
  dir.Write("email_in.uid", "other:110 bob X1\n");
  {
    CollectedUids ids(file, "mail:110 bbs");
    EXPECT_FALSE(ids.TakeSpooled("A"));
    ids.AddSpooled("A");
    ids.AddSpooled("B");
    ids.AddSpooled("bad id");  // not a POP3 id: never stored
    // Killed here: the ids are on disk already.
  }
  EXPECT_EQ(dir.Read("email_in.uid"), "other:110 bob X1\nmail:110 bbs A\nmail:110 bbs B\n");
  {
    // The session was cut short: A is still on the server, B not met yet.
    CollectedUids ids(file, "mail:110 bbs");
    EXPECT_TRUE(ids.TakeSpooled("A"));
    ids.Finish(CollectedUids::Walk::Partial);
  }
  EXPECT_EQ(dir.Read("email_in.uid"), "other:110 bob X1\nmail:110 bbs A\nmail:110 bbs B\n");
  {
    // A whole walk that meets neither: both are gone from the server.
    CollectedUids ids(file, "mail:110 bbs");
    EXPECT_FALSE(ids.TakeSpooled("C"));
    ids.Finish(CollectedUids::Walk::Whole);
  }
  EXPECT_EQ(dir.Read("email_in.uid"), "other:110 bob X1\n");
  {
    CollectedUids ids(file, "other:110 bob");
    ids.Finish(CollectedUids::Walk::Whole);
  }
  EXPECT_FALSE(std::ifstream(file).good()) << "an empty list removes the file";
}

TEST(QueryUniqueId, RepliesOfTheServer) {
  struct Case {
    const char* reply;
    const char* want;
  } cases[] = {
      {"+OK 3 000000017b2e9c10\r\n", "000000017b2e9c10"},
      {"+OK 3  spaced-id\r\n", "spaced-id"},
      {"-ERR no such message\r\n", ""},
      {"+OK 3\r\n", ""},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer([&](PeerConnection& conn) {
      EXPECT_EQ(conn.ReadLine(), "UIDL 3");
      conn.Send(c.reply);
      conn.WaitForClose();
    });
    tPOP3client client;
    std::string error;
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", peer.Port(), error)) << error;
    EXPECT_EQ(QueryUniqueId(client, 3), c.want) << c.reply;
    client.Disconnect();
  }
}

}  // namespace
