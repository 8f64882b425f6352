// qorsetup as a process: the bytes of config.ra and config.qor at their
// offsets (expected images built here from the offsets, not by the writer),
// and descriptions it must refuse, each with the line named and nothing written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/TempDir.h"

namespace {

// Runs qorsetup through the shell and compares its files, or its error text, with what each
// description calls for. The first test starts from images of zero bytes, into which PutString and
// PutAddress place the expected fields, and then compares whole files. The others look at one
// field or at the refusal. RunSetupTool is the path to the program for all of them, and Bin lets
// the environment choose where the program is found.
std::string Bin() {
  const char* b = std::getenv("QOR_BIN");
  return b ? b : "build/bin";
}

// Runs qorsetup; gives back its exit code and what it wrote to stderr.
int RunSetupTool(const std::string& description, const std::string& dir, std::string& errors) {
  // The error file lies beside the target directory, not in it, so the directory exists only if
  // the program made it.
  std::string errFile = dir + ".stderr";
  // Single quotes keep spaces and shell characters in the paths literal; the paths themselves must
  // hold no single quote.
  std::string cmd = "'" + Bin() + "/qorsetup' '" + description + "' '" + dir + "' 2>'" + errFile + "'";
  int status = std::system(cmd.c_str());
  errors.clear();
  if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) errors.append(buf, n);
    std::fclose(f);
  }
  std::remove(errFile.c_str());
  // std::system gives a wait status, not an exit code. A run that did not exit normally becomes
  // -1, which no exit code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces as many bytes as it writes, so the image keeps its size. The text must fit in the image
// and be at most 255 bytes long, the most that the length byte can tell.
void PutString(std::string& image, size_t offset, const std::string& text) {
  image[offset] = char(text.size());
  image.replace(offset + 1, text.size(), text);
}

// Four 16-bit numbers, low byte first: 280 is 0x0118 and becomes the bytes 18 01.
void PutAddress(std::string& image, size_t offset, uint16_t z, uint16_t n, uint16_t f, uint16_t p) {
  for (uint16_t v : {z, n, f, p}) {
    image[offset++] = char(v & 0xFF);
    image[offset++] = char(v >> 8);
  }
}

}  // namespace

TEST(Qorsetup, ConfigRecordsByteForByte) {
  TempDir t;
  std::string base = t.File("bbs");
  // The description mixes the forms a line may take: both comment signs, an empty line, a quoted
  // value, a key in lower case, and directories with and without a final slash.
  t.Write("desc.txt",
          "# a test system\n"
          "[config.ra]\n"
          "SystemPath = .\n"
          "MsgBasePath = msg\n"
          "AttachPath = /var/att\n"
          "SemaphorePath = sem/\n"
          "FileBasePath = files\n"
          "Directory751 = d751\n"
          "Directory812 = d812\n"
          "Directory934 = d934\n"
          "Directory3152 = d3152\n"
          "Directory5754 = d5754\n"
          "SystemName = \"  Spaced BBS \"\n"
          "OriginLine = Origin text\n"
          "SysopName = Sysop Name\n"
          "Location = Town\n"
          "MonitorPassword = secret\n"
          "MultiLine = yes\n"
          "LogStyle = 1\n"
          "Address 0 = 2:280/1\n"
          "address 9 = 65535:2/3.4\n"
          "\n"
          "; the log\n"
          "[config.qor]\n"
          "UtilityLogFileName = logs/system.log\n");
  std::string errors;
  ASSERT_EQ(RunSetupTool(t.File("desc.txt"), base, errors), 0) << errors;

  // Bytes not set below must stay zero, so a value written to a wrong place fails the comparison
  // too.
  std::string ra(6331, '\0');
  // The path "." becomes the target directory itself, with no dot left in it.
  PutString(ra, 1056, base + "/");
  PutString(ra, 995, base + "/msg/");
  // An absolute path is not moved under the target directory; it only gains its final slash.
  PutString(ra, 873, "/var/att/");
  // "sem/" already ends in a slash and must not get a second one.
  PutString(ra, 3027, base + "/sem/");
  PutString(ra, 3089, base + "/files/");
  PutString(ra, 751, base + "/d751/");
  PutString(ra, 812, base + "/d812/");
  PutString(ra, 934, base + "/d934/");
  PutString(ra, 3152, base + "/d3152/");
  PutString(ra, 5754, base + "/d5754/");
  // The quotes are dropped and the blanks inside them kept, at both ends.
  PutString(ra, 1258, "  Spaced BBS ");
  PutString(ra, 1297, "Origin text");
  PutString(ra, 1374, "Sysop Name");
  PutString(ra, 2503, "Town");
  PutString(ra, 2930, "secret");
  ra[1538] = 1;
  ra[1547] = 1;
  // An address without a point gets 0 as its fourth number.
  PutAddress(ra, 1178, 2, 280, 1, 0);
  // An address takes 8 bytes, so number 9 starts at 1178 + 72 = 1250 and ends just before the
  // system name at 1258.
  PutAddress(ra, 1178 + 9 * 8, 65535, 2, 3, 4);
  std::string qor(8947, '\0');
  // This names a file, so no slash is added, unlike the directories above.
  PutString(qor, 2, base + "/logs/system.log");

  std::string gotRa = t.Read("bbs/config.ra"), gotQor = t.Read("bbs/config.qor");
  // The loops below index the files by the expected sizes, so a wrong size has to end the test
  // here.
  ASSERT_EQ(gotRa.size(), 6331u);
  ASSERT_EQ(gotQor.size(), 8947u);
  // Comparing byte by byte names the first offset that differs; the casts make the values print as
  // numbers from 0 to 255.
  for (size_t i = 0; i < ra.size(); ++i)
    ASSERT_EQ(int(uint8_t(gotRa[i])), int(uint8_t(ra[i]))) << "config.ra byte " << i;
  for (size_t i = 0; i < qor.size(); ++i)
    ASSERT_EQ(int(uint8_t(gotQor[i])), int(uint8_t(qor[i]))) << "config.qor byte " << i;
  // "logs" is never given as a directory; it comes from the path of the log file.
  for (const char* d : {"msg", "sem", "files", "logs", "d5754"})
    EXPECT_EQ(access(t.File(std::string("bbs/") + d).c_str(), F_OK), 0) << d << " was not created";
}

TEST(Qorsetup, EmptyDescriptionStillNamesTheSystemPath) {
  TempDir t;
  t.Write("desc.txt", "");
  std::string errors;
  ASSERT_EQ(RunSetupTool(t.File("desc.txt"), t.File("bbs"), errors), 0) << errors;
  std::string ra = t.Read("bbs/config.ra");
  ASSERT_EQ(ra.size(), 6331u);
  std::string want = t.File("bbs") + "/";
  // The length byte is at 1056, so the text starts at 1057.
  EXPECT_EQ(ra.substr(1057, uint8_t(ra[1056])), want);
}

TEST(Qorsetup, RefusesWhatItCannotHonour) {
  // One character more than the system name can hold.
  const std::string long31(31, 'n');
  struct Case {
    std::string text;
    int line;
    std::string message;  // part of the error
  } cases[] = {
      {"[config.ra]\nNoSuchKey = 1\n", 2, "unknown key \"NoSuchKey\""},
      {"[config.ra]\n\n[nonsense]\n", 3, "unknown section [nonsense]"},
      {"[config.ra]\nSystemName = " + long31 + "\n", 2, "longer than its field (30)"},
      {"[config.ra]\nSysopName = " + std::string(36, 's') + "\n", 2, "longer than its field (35)"},
      {"[config.ra]\nSystemPath = /" + std::string(60, 'p') + "\n", 2, "longer than its field (60 characters)"},
      {"[config.ra]\nLogStyle = x1\n", 2, "\"x1\" is not a number"},
      {"[config.ra]\nLogStyle = 256\n", 2, "out of range"},
      {"[config.ra]\nMultiLine = maybe\n", 2, "not yes or no"},
      {"[config.ra]\nAddress 0 = 2:280\n", 2, "not an address"},
      {"[config.ra]\nAddress 0 = 2:280/70000\n", 2, "not an address"},
      {"[config.ra]\nAddress 10 = 2:280/1\n", 2, "unknown key \"Address 10\""},
      {"SystemName = x\n", 1, "comes before any [section]"},
      {"[config.ra]\njust words\n", 2, "expected \"key = value\""},
      {"[config.ra]\n[config.ra]\n", 2, "given twice"},
      {"[config.ra 3]\n", 1, "takes no argument"},
      {"[config.qor]\nUtilityLogFileName = /" + std::string(255, 'l') + "\n", 2, "longer than its field (255)"},
      {"[config.qor\n", 1, "lacks its \"]\""},
  };
  for (const Case& c : cases) {
    TempDir t;
    t.Write("desc.txt", c.text);
    std::string errors;
    int rc = RunSetupTool(t.File("desc.txt"), t.File("bbs"), errors);
    EXPECT_NE(rc, 0) << c.text;
    std::string where = "desc.txt:" + std::to_string(c.line) + ": ";
    EXPECT_NE(errors.find(where), std::string::npos) << "got \"" << errors << "\", want line " << where;
    EXPECT_NE(errors.find(c.message), std::string::npos) << "got \"" << errors << "\", want " << c.message;
    // The directory itself must be absent, so a refusal has to come before even the first
    // directory is made.
    EXPECT_NE(access(t.File("bbs").c_str(), F_OK), 0) << "something was written for: " << c.text;
  }
}
