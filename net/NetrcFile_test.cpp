// netrc lookups, and the refusal of a file others may read.
#include "net/NetrcFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

const char* kNetrc =
    "# comment lines are tokens too, and skipped as unknown words\n"
    "machine mail.example login bbs password s3cret\n"
    "machine relay.example\n"
    "  login first password one\n"
    "  login ignored\n"
    "macdef init\n"
    "machine inside.macro login no password no\n"
    "\n"
    "machine relay.example login second password \"two words\"\n"
    "machine quoted login q\\ uoted password \"a\\\"b\"\n"
    "default login anon password guest\n";

TEST(NetrcFile, FindsTheEntryOfAHost) {
  struct Case {
    std::string Host, Login;
    bool Found;
    // Both are empty where no entry is found, because FindNetrcEntry leaves its output as it was.
    std::string WantLogin, WantPassword;
  } cases[] = {
      {"mail.example", "", true, "bbs", "s3cret"},
      {"MAIL.example", "", true, "bbs", "s3cret"},
      {"relay.example", "", true, "ignored", "one"},
      {"relay.example", "second", true, "second", "two words"},
      {"quoted", "", true, "q uoted", "a\"b"},
      {"inside.macro", "", true, "anon", "guest"},  // a macro's body is no entry
      {"nowhere", "", true, "anon", "guest"},
      {"mail.example", "stranger", false, "", ""},  // the default names another login too
  };
  for (const Case& c : cases) {
    // A fresh entry for each case keeps one case's credentials from passing for the next one's.
    NetrcEntry e;
    bool found = FindNetrcEntry(kNetrc, c.Host, c.Login, e);
    ASSERT_EQ(found, c.Found) << c.Host;
    EXPECT_EQ(e.Login, c.WantLogin) << c.Host;
    EXPECT_EQ(e.Password, c.WantPassword) << c.Host;
  }
  NetrcEntry e;
  // With no "default" in the text, an unknown host finds nothing.
  EXPECT_FALSE(FindNetrcEntry("machine a login b password c\n", "z", "", e));
}

// Each mode is set with chmod, on which the umask has no influence.
TEST(NetrcFile, AFileOthersCanReadIsRefused) {
  TempDir dir;
  dir.Write("netrc", "machine mail.example login bbs password s3cret\n");
  const std::string path = dir.File("netrc");
  NetrcEntry e;
  std::string error;
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(LookupNetrc(path, "mail.example", "", e, error), NetrcResult::Found) << error;
  EXPECT_EQ(e.Password, "s3cret");
  // This file has no "default" entry, so another host is NotFound, not Refused.
  EXPECT_EQ(LookupNetrc(path, "other", "", e, error), NetrcResult::NotFound);
  // Each mode gives group or others at least one bit. 0620 grants the group writing but no
  // reading, and is refused with the same text.
  for (mode_t mode : {0644, 0640, 0604, 0620}) {
    ::chmod(path.c_str(), mode);
    EXPECT_EQ(LookupNetrc(path, "mail.example", "", e, error), NetrcResult::Refused) << mode;
    EXPECT_EQ(error, path + " can be read by others; not used (chmod 600 it)");
  }
  EXPECT_EQ(LookupNetrc(dir.File("absent"), "mail.example", "", e, error), NetrcResult::NoFile);
  // A directory can be opened for reading, so it is the regular-file check that refuses it.
  EXPECT_EQ(LookupNetrc(dir.Path(), "mail.example", "", e, error), NetrcResult::Refused);
}

TEST(NetrcFile, PathComesFromNetrcThenHome) {
  ::setenv("NETRC", "/some/where", 1);
  // NETRC is used as it stands, with no file name added; it has to be unset before HOME can
  // decide.
  EXPECT_EQ(NetrcPath(), "/some/where");
  ::unsetenv("NETRC");
  ::setenv("HOME", "/home/bbs", 1);
  EXPECT_EQ(NetrcPath(), "/home/bbs/.netrc");
}

}  // namespace
