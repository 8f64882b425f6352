// The attachment path of the import with real files: safe and free names in
// the file area, the database entries, the attachment directory, and the
// cases in which nothing may be decoded or stored.
#include "mailgate/DecodeAttachments.h"
#include "mailgate/DecMime.h"
#include "mailgate/FileAreaDatabase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "tests/support/AreaFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// Encodes three bytes as four characters of six bits each, the highest bits first: "cat" is 63 61
// 74 in hex and becomes "Y2F0". Written out here so that the fixtures do not depend on the decoder
// they are meant to test.
std::string Base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // Each byte goes through uint8_t first; a negative char from 0x80 up would otherwise fill the
    // higher bits with ones and spoil its neighbours.
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += a[(v >> s) & 63];
    if (out.size() % 77 == 76) out += "\r\n";
  }
  // One byte left over gives two characters and "==", two give three and "=": a lone "s" (0x73)
  // yields the values 28 and 48, so "cw==". With nothing left over neither branch runs.
  if (i + 1 == in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    out += std::string{a[v >> 18], a[(v >> 12) & 63]} + "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
    out += std::string{a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63]} + "=";
  }
  return out;
}

struct Attachment {
  std::string Name;
  std::string Bytes;
};

// Builds a multipart message with the plain text first and then one base64 part for each file, in
// the order given. The name is put between the quotes as it is, so a caller who wants one
// backslash in the decoded name has to pass two.
std::string Mail(const std::string& text, const std::vector<Attachment>& files) {
  std::string m = "From: Ann <ann@example.org>\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n--b0\r\n"
                  "Content-Type: text/plain\r\n\r\n" + text + "\r\n";
  for (const Attachment& a : files)
    m += "--b0\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"" + a.Name + "\"\r\n\r\n" + Base64(a.Bytes) + "\r\n";
  return m + "--b0--\r\n";
}

// Lists the entries of dir, which must end in a separator, sorted so that results can be compared
// whatever order the directory returns. Links and directories count too, which lets a test notice
// a forgotten work directory as well as a file.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DirectorySearch search;
  SearchEntry e;
  for (int r = search.First(dir + "*", kAttrAnyEntry, e); r == kErrNone; r = search.Next(e)) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  return names;
}

// Sets up file area 5 with its database folders, an attachment directory and a TEMP directory, all
// below one temporary directory. There is no area 9, so the tests use that number for an unknown
// area.
class DecodeAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"files", "attach", "fdb", "fdb/hdr", "fdb/idx", "fdb/txt", "temp", "elsewhere"})
      ASSERT_EQ(mkdir(Dir.File(sub).c_str(), 0755), 0);
    Dir.Write("files.ra", areafixture::FileArea(5, Dir.File("files")));
    Cfg.Ra.SystemPath = Dir.Path() + "/";
    Cfg.Ra.AttachPath = Dir.File("attach") + "/";
    Cfg.Ra.FileBasePath = Dir.File("fdb") + "/";
    Cfg.Install();
    // The environment belongs to the whole process, so TearDown takes the variable out again
    // before another test could meet a directory that is not its own.
    setenv("TEMP", Dir.File("temp").c_str(), 1);
  }
  void TearDown() override { unsetenv("TEMP"); }
  std::string Log() const { return PathExists(Dir.File("system.log")) ? Dir.Read("system.log") : std::string(); }
  std::string Area(const std::string& name) const { return Dir.Read("files/" + name); }
  // The header file holds 194 bytes for each entry, so its size gives the number of files entered
  // in the database.
  size_t Entries() const { return Dir.Read("fdb/hdr/fdb5.hdr").size() / 194; }

  TempDir Dir;
  // Has to stay below Dir: members are initialised in the order of their declaration, and this one
  // needs Dir.Path().
  TestConfiguration Cfg{Dir.Path()};
};

TEST_F(DecodeAttachmentsTest, NamesFromTheSenderAreMadeSafeAndNeverReplaceAFile) {
  Dir.Write("files/REPORT.TXT", "stored before");
  Dir.Write("elsewhere/target", "not yours");
  ASSERT_EQ(symlink(Dir.File("elsewhere/target").c_str(), Dir.File("files/link.txt").c_str()), 0);
  // The names cover climbing out of the directory, a leading dot, a DOS path, clashes with stored
  // files, a link already in place, a name of dots alone and a control character. The DOS path
  // reaches the header with doubled backslashes, which the quoted string reduces to single ones.
  const std::vector<Attachment> files = {
      {"../../x", "x data"},         {"email_in.qor", "not a spool"},   {".profile", "dot"},
      {"C:\\\\dos\\\\path\\\\d.txt", "d"}, {"report.txt", "first report"},   {"report.txt", "second report"},
      {"link.txt", "through a link?"}, {"..", "dots"},                  {"bell\a.txt", "ctl"},
  };
  std::string text = Mail("See attached.", files);
  DecodedAttachments got = DecodeAttachments(text, 5);

  EXPECT_TRUE(got.Stored);
  EXPECT_EQ(got.Directory.rfind(Dir.File("attach") + "/", 0), 0u) << got.Directory;
  EXPECT_EQ(got.Directory.back(), '/');
  struct Want {
    const char* stored;
    const char* bytes;
  } wants[] = {{"x", "x data"},        {"email_in.qor", "not a spool"}, {"_profile", "dot"},
               {"d.txt", "d"},         {"report-1.txt", "first report"}, {"report-2.txt", "second report"},
               {"link-1.txt", "through a link?"}, {"attachment", "dots"},  {"bell_.txt", "ctl"}};
  for (const Want& w : wants) {
    EXPECT_EQ(Area(w.stored), w.bytes) << w.stored;
    // Directory is a full path; cutting off the attachment path and its separator leaves the
    // message's own part, still ending in a separator, to which the name is added.
    EXPECT_EQ(Dir.Read("attach/" + got.Directory.substr(Dir.File("attach").size() + 1) + w.stored), w.bytes)
        << "copy of " << w.stored;
  }
  EXPECT_EQ(Area("REPORT.TXT"), "stored before");
  EXPECT_EQ(Dir.Read("elsewhere/target"), "not yours");
  EXPECT_EQ(Entries(), std::size(wants));
  // The two extra entries are REPORT.TXT and link.txt, which were there before the message.
  EXPECT_EQ(Names(Dir.File("files") + "/").size(), std::size(wants) + 2);
  EXPECT_FALSE(PathExists("x")) << "nothing in the current directory";
  EXPECT_NE(Log().find("Converting attachment (mime: application/octet-stream), file=../../x"), std::string::npos);
  EXPECT_NE(Log().find("Attachment stored as report-1.txt"), std::string::npos);
  // The mail headers stay as they were, even the multipart one, while boundaries, part headers and
  // encoded data are gone from the body.
  EXPECT_EQ(text, "From: Ann <ann@example.org>\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\nSee attached.\r\n");
  EXPECT_TRUE(Names(Dir.File("temp") + "/").empty()) << "the work area is gone";
}

TEST_F(DecodeAttachmentsTest, TheTextAloneIsMadeWithoutStoringAnything) {
  // The text carries a uuencoded file besides the two attached ones, so both ways of removing a
  // file from the text are compared.
  const std::string mail =
      Mail("Text\r\nbegin 644 in.txt\r\n#8V%T\r\nend", {{"a.bin", std::string(5000, 'a')}, {"b.bin", "b"}});
  std::string decoded = mail;
  DecodeAttachments(decoded, 5);
  // Log and file list are taken after the real run and before the dry one, so that whatever
  // DecodedTextOf added would show as a difference.
  const std::string log = Log();
  const std::vector<std::string> files = Names(Dir.File("files") + "/");
  EXPECT_EQ(DecodedTextOf(mail, 5), decoded);
  EXPECT_EQ(Names(Dir.File("files") + "/"), files);
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(DecodedTextOf(mail, 9), mail) << "no file area: not decoded";
}

TEST_F(DecodeAttachmentsTest, NothingIsDecodedWithoutAFileAreaOrItsDirectory) {
  const std::string mail = Mail("Hello", {{"a.bin", "abc"}});
  std::string text = mail;
  EXPECT_FALSE(DecodeAttachments(text, 9).Stored);
  EXPECT_EQ(text, mail);
  EXPECT_NE(Log().find("No file area 9"), std::string::npos) << Log();

  // rmdir removes only an empty directory, so this step also proves that the first call stored
  // nothing in the area.
  ASSERT_EQ(rmdir(Dir.File("files").c_str()), 0);
  EXPECT_FALSE(DecodeAttachments(text, 5).Stored);
  EXPECT_EQ(text, mail);
  EXPECT_NE(Log().find("of file area 5 is missing"), std::string::npos) << Log();
  EXPECT_FALSE(PathExists("a.bin"));

  // The area's directory comes back before TEMP goes, so that the missing work directory is the
  // only reason left for the refusal.
  ASSERT_EQ(mkdir(Dir.File("files").c_str(), 0755), 0);
  ASSERT_EQ(rmdir(Dir.File("temp").c_str()), 0);
  EXPECT_FALSE(DecodeAttachments(text, 5).Stored);
  EXPECT_EQ(text, mail);
  EXPECT_NE(Log().find("No work file for the MIME decoder"), std::string::npos) << Log();
  EXPECT_TRUE(Names(Dir.File("files") + "/").empty());
}

TEST_F(DecodeAttachmentsTest, ALeftoverWorkFileIsNeverReadNorRemoved) {
  // The old work file contains a complete uuencoded file; had it been decoded, the message text
  // would no longer be the new one.
  const std::string leftover = "From: old\r\n\r\nbegin 644 old.bin\r\n#8V%T\r\nend\r\n";
  Dir.Write(std::string("temp/") + kAttachmentWorkFile, leftover);
  // Takes a directory name ending in 999, the value of kWorkDirectorySeq, in advance. It must
  // outlast the run just like the leftover file.
  ASSERT_EQ(mkdir(Dir.File("temp/00000000.999").c_str(), 0755), 0);
  std::string text = "From: new\r\n\r\nnew text\r\n";
  DecodeAttachments(text, 5);
  EXPECT_EQ(text, "From: new\r\n\r\nnew text\r\n");
  EXPECT_EQ(Dir.Read(std::string("temp/") + kAttachmentWorkFile), leftover);
  EXPECT_EQ(Names(Dir.File("temp") + "/"), (std::vector<std::string>{"$QOR$ATT.$$$", "00000000.999"}));
}

TEST_F(DecodeAttachmentsTest, DecodedTextKeepsWhatFollowsAZeroByte) {
  // The length 7 is given because a plain literal would end at its zero byte. Base64 keeps that
  // byte out of the raw message, where it would end the part that is decoded; in the decoded text
  // it turns into a blank.
  std::string text = "Subject: z\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(std::string("one\0two", 7)) +
                     "\r\n";
  DecodeAttachments(text, 5);
  EXPECT_EQ(text, "Subject: z\r\nContent-Transfer-Encoding: base64\r\n\r\none two\r\n");
}

TEST_F(DecodeAttachmentsTest, TextAttachmentsKeepTheirLineEnds) {
  // The line end before a boundary belongs to the boundary. The blank line after "caf=E9"
  // therefore leaves notes.txt one final line end, while plain.txt ends right after "b". The "="
  // at a line's end joins "bro" and "ken".
  std::string text =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: quoted-printable\r\n"
      "Content-Disposition: attachment; filename=notes.txt\r\n\r\nline one is long enough to be bro=\r\nken\r\n"
      "caf=E9\r\n\r\n--b\r\nContent-Disposition: attachment; filename=plain.txt\r\n\r\na\r\nb\r\n--b--\r\n";
  EXPECT_TRUE(DecodeAttachments(text, 5).Stored);
  EXPECT_EQ(Area("notes.txt"), "line one is long enough to be broken\r\ncaf\xe9\r\n");
  EXPECT_EQ(Area("plain.txt"), "a\r\nb");
}

TEST_F(DecodeAttachmentsTest, InlineUuencodedFilesAreStored) {
  // In "#8V%T" the "#" stands for three bytes (35 - 32) and the rest decodes to "cat". "Begin
  // forwarded message:" and "end." resemble the markers of a uuencoded file but must stay in the
  // text.
  std::string text = "Subject: uu\r\n\r\nBegin forwarded message:\r\nbegin 644 cat.txt\r\n#8V%T\r\n`\r\nend\r\nend.\r\n";
  EXPECT_TRUE(DecodeAttachments(text, 5).Stored);
  EXPECT_EQ(Area("cat.txt"), "cat");
  EXPECT_EQ(text, "Subject: uu\r\n\r\nBegin forwarded message:\r\nend.\r\n");
}

TEST_F(DecodeAttachmentsTest, TwoMessagesInOneHundredthGetADirectoryEach) {
  std::set<std::string> dirs;
  for (int i = 0; i < 3; ++i) {
    std::string text = Mail("m", {{"f.bin", std::string(10, char('a' + i))}});
    DecodedAttachments got = DecodeAttachments(text, 5);
    EXPECT_TRUE(got.Stored) << i;
    dirs.insert(got.Directory);
  }
  EXPECT_EQ(dirs.size(), 3u);
  // Each message brings its own f.bin, stored as f.bin, f-1.bin and f-2.bin; the third one holds
  // the letter "c".
  EXPECT_EQ(Area("f-2.bin"), std::string(10, 'c'));
}

TEST_F(DecodeAttachmentsTest, AFileThatCannotBeWrittenLeavesNothing) {
  std::string text = Mail("big", {{"big.bin", std::string(20000, 'B')}, {"small.bin", "s"}});
  FilesRecord area{};
  ASSERT_TRUE(ReadFileArea(5, area));
  // The limit set below lasts as long as its process, so it is confined to a child and the checks
  // run in the parent without it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The disk takes no more than 8 KiB per file (the decoder is fed from
    // memory here, as the work file would not fit either).
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
    // child. The 20000 bytes of big.bin exceed the limit, the one byte of small.bin does not.
    rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    tDecMime handler(area, FileAreaDirectory(area), Dir.File("attach") + "/");
    TMimeDecode decoder;
    handler.Connect(decoder);
    std::istringstream in(text);
    decoder.DecodeMessageStream(in);
    handler.Finish();
    // _exit keeps the child from running on into the checks and exit handlers of the test program;
    // the flag travels back as the exit code.
    _exit(handler.AttachmentFlag() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the small file made it";
  // The part of big.bin that did fit must be gone as well, and the database must not list it.
  EXPECT_EQ(Names(Dir.File("files") + "/"), std::vector<std::string>{"small.bin"});
  EXPECT_EQ(Entries(), 1u);
  EXPECT_NE(Log().find("Unable to write attachment " + Dir.File("files") + "/big.bin"), std::string::npos) << Log();
}

}  // namespace
