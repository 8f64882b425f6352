// Configuration start-up: records read from the right directory, field
// offsets against hand-built bytes, directory normalisation, the data-file
// search, addresses with akas.bbs, semaphores and timers.
#include "runtime/Config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "runtime/Timer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// A config.ra image with a string at a given offset: length byte, text.
void PutString(std::string& image, size_t offset, const std::string& text) {
  // The length is a single byte, so text may hold at most 255 characters. An empty text writes
  // only the zero length byte.
  image[offset] = char(text.size());
  image.replace(offset + 1, text.size(), text);
}

// Stores v low byte first, as the records lie on disk: 280 is 0x0118 and becomes 0x18, 0x01.
void PutWord(std::string& image, size_t offset, uint16_t v) {
  image[offset] = char(v & 0xFF);
  image[offset + 1] = char(v >> 8);
}

// Zero-filled images of exactly the two record sizes: fields a test leaves alone read as empty or
// zero, and ReadConfigFile does not take the files for damaged.
struct SystemImage {
  std::string Ra = std::string(6331, '\0');
  std::string Qor = std::string(8947, '\0');
};

// Both files are written even when a test cares for one, since LoadConfiguration ends the program
// if either is missing.
void WriteSystem(const TempDir& dir, const std::string& sub, const SystemImage& s) {
  std::string d = dir.File(sub);
  mkdir(d.c_str(), 0777);
  dir.Write(sub + "/config.ra", s.Ra);
  dir.Write(sub + "/config.qor", s.Qor);
}

// Fresh configuration in a child: cwd and environment are its own.
int InChild(const std::string& cwd, const std::function<int()>& body) {
  return RunInChild([&] {
    // 90 and 91 tell a failed set-up from the small numbers the bodies return.
    if (chdir(cwd.c_str()) != 0) return 90;
    // AllocateConfiguration puts new zero-filled records in the pair, so values set by an earlier
    // test do not show through.
    if (!AllocateConfiguration()) return 91;
    return body();
  });
}

}  // namespace

TEST(Config, FieldsReadAtTheirOffsets) {
  TempDir dir;
  SystemImage s;
  PutString(s.Ra, 1056, "/bbs/sys");
  PutString(s.Ra, 995, "/bbs/msg/");
  PutString(s.Ra, 873, "/bbs/att");
  // An empty path must stay empty through BuildFileNameTable. A lone separator would count as a
  // set path in SemaphoreDirectory and could keep it from falling back to SystemPath.
  PutString(s.Ra, 3027, "");
  PutString(s.Ra, 3089, "/bbs/files");
  PutString(s.Ra, 1258, "Qor Test BBS");
  PutString(s.Ra, 1297, "The origin");
  PutString(s.Ra, 1374, "Sysop Name");
  PutString(s.Ra, 2503, "Somewhere");
  PutString(s.Ra, 2930, "secret");
  s.Ra[1538] = 1;
  s.Ra[1547] = 1;
  // An address is four words of 8 bytes in all: zone, net, node, point. For k = 3 it starts at
  // 1178 + 24 = 1202 and reads 2:280/4.3. Node and point differ in every entry, so a wrong stride
  // or field order shows.
  for (int k = 0; k < 10; ++k) {
    PutWord(s.Ra, 1178 + 8 * k, 2);
    PutWord(s.Ra, 1178 + 8 * k + 2, 280);
    PutWord(s.Ra, 1178 + 8 * k + 4, uint16_t(k + 1));
    PutWord(s.Ra, 1178 + 8 * k + 6, uint16_t(k));
  }
  PutString(s.Qor, 2, "logs/qor.log");
  WriteSystem(dir, "sys", s);
  int rc = InChild(dir.File("sys"), [] {
    LoadConfiguration();
    // Must follow the load: it adds the missing separators to the loaded paths, "/bbs/sys"
    // becoming "/bbs/sys/", and fills the table that DataFileName reads.
    BuildFileNameTable();
    const ConfigRecord& c = Config();
    struct {
      std::string got, want;
    } cases[] = {
        {c.SystemPath.Get(), "/bbs/sys/"},     {c.MsgBasePath.Get(), "/bbs/msg/"},
        {c.AttachPath.Get(), "/bbs/att/"},     {c.SemaphorePath.Get(), ""},
        {c.FileBasePath.Get(), "/bbs/files/"}, {c.SystemName.Get(), "Qor Test BBS"},
        {c.OriginLine.Get(), "The origin"},    {c.SysopName.Get(), "Sysop Name"},
        {c.Location.Get(), "Somewhere"},       {c.MonitorPassword.Get(), "secret"},
        {DataFileName("system log"), "logs/qor.log"},
        {DataFileName("lastcall.bbs"), "/bbs/sys/lastcall.bbs"},
        {DataFileName("taglist.ra"), "taglist.ra"},
    };
    // The parent sees only the child's exit code, so mismatches are counted and 0 means that all
    // fields agreed.
    int bad = 0;
    for (auto& k : cases)
      if (k.got != k.want) {
        ADD_FAILURE() << "got \"" << k.got << "\", want \"" << k.want << "\"";
        ++bad;
      }
    if (c.MultiLine != 1 || c.LogStyle != 1) ++bad;
    for (int k = 0; k < 10; ++k) {
      NetAddress a;
      GetAddress(k, a);
      if (a.Zone != 2 || a.Net != 280 || a.Node != k + 1 || a.Point != k) ++bad;
    }
    return bad;
  });
  EXPECT_EQ(rc, 0);
}

// The two images differ only in the BBS name, so the name read back tells which directory the
// configuration came from.
TEST(Config, CurrentDirectoryWinsOverSystemDirectoryVariable) {
  TempDir dir;
  SystemImage here, there;
  PutString(here.Ra, 1258, "here");
  PutString(there.Ra, 1258, "there");
  WriteSystem(dir, "here", here);
  WriteSystem(dir, "there", there);
  // With no config.ra here, LoadConfiguration has to take the directory from the environment.
  mkdir(dir.File("empty").c_str(), 0777);
  struct Case {
    std::string cwd, variable, value, want;
  } cases[] = {
      {dir.File("here"), "QORBBS", dir.File("there"), "here"},
      {dir.File("empty"), "QORBBS", dir.File("there"), "there"},
      {dir.File("empty"), "qorbbs", dir.File("there"), "there"},  // names without regard to case
      {dir.File("empty"), "RA", dir.File("there") + "/", "there"},
      {dir.File("empty"), "QOR", dir.File("there"), "there"},
  };
  for (const Case& c : cases) {
    int rc = InChild(c.cwd, [&] {
      // GetSystemDirectory takes the first non-empty value of QORBBS, RA and QOR. A value
      // inherited from the tester's environment would hide the one under test, so all three are
      // cleared first.
      unsetenv("QORBBS");
      unsetenv("RA");
      unsetenv("QOR");
      setenv(c.variable.c_str(), c.value.c_str(), 1);
      LoadConfiguration();
      return Config().SystemName.Get() == c.want ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << c.variable << "=" << c.value << " in " << c.cwd << ": want " << c.want;
  }
}

TEST(Config, MissingConfigEndsThroughFileErrorReport) {
  TempDir dir;
  std::string out;
  int rc = RunInChildCapturingStdout(
      [&] {
        if (chdir(dir.Path().c_str()) != 0) return 90;
        // With no variable set the prefix is empty, which is why the report is expected to name
        // plain config.ra without a directory.
        unsetenv("QORBBS");
        unsetenv("RA");
        unsetenv("QOR");
        AllocateConfiguration();
        LoadConfiguration();
        return 1;  // not reached
      },
      out);
  EXPECT_EQ(rc, 255) << "a program that found no configuration must not end as a success";
  EXPECT_NE(out.find("\xE2\x96\xA0 Error #2 occured while accessing config.ra"), std::string::npos) << out;
  EXPECT_NE(out.find("\xE2\x96\xA0 Unable to open file."), std::string::npos) << out;
}

// A configuration file shorter than its record (or empty) ends the program
// with a message naming the file; a longer one is read as far as its record.
TEST(Config, DamagedConfigurationIsReportedNotRun) {
  // The pair is read config.ra first, so a short config.ra is reported before config.qor is
  // opened. The 1300-byte case still contains the whole BBS name, which ends before offset 1268:
  // the size alone decides, not whether the wanted fields are there.
  struct Case {
    const char* what;
    size_t raSize, qorSize;
    int wantCode;
    std::string wantText;
  } cases[] = {
      {"empty config.ra", 0, 8947, 255, "config.ra is damaged: it holds 0 of the 6331 bytes of its record"},
      {"short config.ra", 1300, 8947, 255, "config.ra is damaged: it holds 1300 of the 6331 bytes of its record"},
      {"config.qor one byte short", 6331, 8946, 255,
       "config.qor is damaged: it holds 8946 of the 8947 bytes of its record"},
      {"empty config.qor", 6331, 0, 255, "config.qor is damaged: it holds 0 of the 8947 bytes of its record"},
      {"longer files", 7000, 9000, 7, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SystemImage s;
    PutString(s.Ra, 1258, "Named BBS");
    s.Ra.resize(c.raSize, '\0');
    s.Qor.resize(c.qorSize, '\0');
    WriteSystem(dir, "sys", s);
    std::string out;
    int rc = RunInChildCapturingStdout(
        [&] {
          if (chdir(dir.File("sys").c_str()) != 0) return 90;
          AllocateConfiguration();
          LoadConfiguration();
          // 7 is returned only when loading came back and the name is right. It differs from 255
          // and from 0, so a program that ended itself inside LoadConfiguration cannot pass for
          // it.
          return Config().SystemName.Get() == "Named BBS" ? 7 : 8;
        },
        out);
    EXPECT_EQ(rc, c.wantCode) << c.what << ": " << out;
    if (c.wantText.empty()) continue;
    // The message is written with byte 0xFE, the square of code page 437, and is expected on the
    // console as the same square in UTF-8. The whole output is compared, so extra text fails too.
    EXPECT_EQ(out, "\n\xE2\x96\xA0 " + c.wantText + "\n\xE2\x96\xA0 Unable to load the configuration.\n") << c.what;
  }
}

// Texts are read as far as their length byte says, up to the room before
// the next field: names written by other programs are not cut.
TEST(Config, TextFieldsReadUpToTheirRoom) {
  TempDir dir;
  SystemImage s;
  const std::string logName = "/var/log/qorbbs/" + std::string(87, 'n') + ".log";  // 107 characters
  ASSERT_EQ(logName.size(), 107u);
  // Each text below fills its room to the last byte. SystemName's length byte is at 1258 and its
  // 38 characters take 1259 to 1296, right up to OriginLine at 1297. Location has 426 bytes before
  // the next field, but a length byte cannot say more than 255.
  struct Field {
    size_t offset;
    std::string text;
  } fields[] = {
      {1258, std::string(38, 's')},   // SystemName, up to OriginLine
      {1297, std::string(76, 'o')},   // OriginLine, up to SysopName
      {1374, std::string(163, 'y')},  // SysopName, up to MultiLine
      {2503, std::string(255, 'l')},  // Location, as far as a length byte goes
      {2930, std::string(96, 'p')},   // MonitorPassword, up to SemaphorePath
  };
  for (const Field& f : fields) PutString(s.Ra, f.offset, f.text);
  s.Ra[1538] = 1;  // MultiLine right after SysopName's room
  PutString(s.Ra, 3027, "");
  PutString(s.Qor, 2, logName);
  WriteSystem(dir, "sys", s);
  int rc = InChild(dir.File("sys"), [&] {
    LoadConfiguration();
    BuildFileNameTable();
    const ConfigRecord& c = Config();
    // Must keep the order of fields above, since the two arrays are compared index by index.
    std::string got[] = {c.SystemName.Get(), c.OriginLine.Get(), c.SysopName.Get(), c.Location.Get(),
                         c.MonitorPassword.Get()};
    int bad = 0;
    for (size_t i = 0; i < std::size(fields); ++i)
      if (got[i] != fields[i].text) {
        ADD_FAILURE() << "field at " << fields[i].offset << ": got " << got[i].size() << " characters, want "
                      << fields[i].text.size();
        ++bad;
      }
    if (DataFileName("system log") != logName) {
      ADD_FAILURE() << "log name: got \"" << DataFileName("system log") << "\"";
      ++bad;
    }
    // At most six texts can be wrong, so a code of 100 or more says that MultiLine was misread.
    return bad + (c.MultiLine == 1 ? 0 : 100);
  });
  EXPECT_EQ(rc, 0);
}

TEST(Config, DirectoryFieldsNormalised) {
  // Sixty characters fill a directory field. The added separator would be the 61st and Set cuts it
  // off, so this path comes back unchanged.
  const std::string sixty(60, 'd');
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/bbs", "/bbs/"},   {"/bbs/", "/bbs/"}, {"C:\\BBS\\", "C:\\BBS\\"},
      {"C:", "C:"},        {"", ""},           {sixty, sixty},
      {"relative", "relative/"},
  };
  // This test runs in the test process itself, where the pair outlives it. AllocateConfiguration
  // replaces the pointers without releasing old records, so it is called only when nothing is
  // loaded.
  ASSERT_TRUE(ConfigurationLoaded() || AllocateConfiguration());
  for (const Case& c : cases) {
    *Configuration().Ra = ConfigRecord{};
    for (DirectoryField* f : {&Configuration().Ra->SystemPath, &Configuration().Ra->Directory5754,
                              &Configuration().Ra->Directory751, &Configuration().Ra->AttachPath})
      f->Set(c.in);
    // Normalises the fields in place, so the results are read from the same record that was filled
    // above.
    BuildFileNameTable();
    EXPECT_EQ(Config().SystemPath.Get(), c.want) << "in \"" << c.in << "\"";
    EXPECT_EQ(Config().Directory5754.Get(), c.want) << "in \"" << c.in << "\"";
    EXPECT_EQ(Config().Directory751.Get(), c.want) << "in \"" << c.in << "\"";
    EXPECT_EQ(Config().AttachPath.Get(), c.want) << "in \"" << c.in << "\"";
  }
  // Both trailing backslashes go, but stripping stops at one character, so a root of "\" is not
  // turned into an empty path.
  EXPECT_EQ(StripTrailingBackslashes("C:\\BBS\\\\"), "C:\\BBS");
  EXPECT_EQ(StripTrailingBackslashes("\\"), "\\");
  EXPECT_EQ(DirectoryPart("C:\\BBS\\users.bbs"), "C:\\BBS\\");
  EXPECT_EQ(DirectoryPart("/bbs/users.bbs"), "/bbs/");
  EXPECT_EQ(DirectoryPart("users.bbs"), "");
}

// Each file lies in the directories that prove one step of the search: files.ra shows the current
// directory before SystemPath, messages.ra shows SystemPath before the environment's directory,
// and akas.bbs shows the last place looked in.
TEST(Config, LocateDataFileSearchOrder) {
  TempDir dir;
  for (const char* d : {"cwd", "sys", "env"}) mkdir(dir.File(d).c_str(), 0777);
  dir.Write("cwd/files.ra", "");
  dir.Write("sys/files.ra", "");
  dir.Write("sys/messages.ra", "");
  dir.Write("env/messages.ra", "");
  dir.Write("env/akas.bbs", "");
  // ExistingFile returns the name as asked when FileExist accepts it, so the path expected below
  // is in lower case although the entry on disk is not.
  dir.Write("sys/TELNET.QOR", "");  // copied from a case-blind system
  int rc = InChild(dir.File("cwd"), [&] {
    setenv("QORBBS", dir.File("env").c_str(), 1);
    *Configuration().Ra = ConfigRecord{};
    Configuration().Ra->SystemPath.Set(dir.File("sys"));
    // SystemPath was set without a trailing separator, and LocateDataFile joins it to the name as
    // it stands. Before this call it would look for "sysmessages.ra" beside the directory.
    BuildFileNameTable();
    struct {
      std::string got, want;
    } cases[] = {
        {LocateDataFile("FILES.RA"), dir.File("cwd") + "/files.ra"},
        {LocateDataFile("MESSAGES.RA"), dir.File("sys") + "/messages.ra"},
        {LocateDataFile("akas.bbs"), dir.File("env") + "/akas.bbs"},
        {LocateDataFile("Nowhere.RA"), "nowhere.ra"},
        {LocateDataFile("telnet.qor"), dir.File("sys") + "/telnet.qor"},  // opens TELNET.QOR
        {DataFileName("messages.ra"), dir.File("sys") + "/messages.ra"},
        {DataFileName("nwserver.qor"), "nwserver.qor"},
    };
    int bad = 0;
    for (auto& k : cases)
      if (k.got != k.want) {
        ADD_FAILURE() << "got \"" << k.got << "\", want \"" << k.want << "\"";
        ++bad;
      }
    return bad;
  });
  EXPECT_EQ(rc, 0);
}

TEST(Config, AddressesBeyondNineComeFromAkas) {
  TempDir dir;
  // Two records of 8 bytes: 1:2/3.4 for index 10 and 21:22/0.0 for index 11, as GetAddress
  // subtracts the ten addresses held in config.ra.
  std::string akas(16, '\0');
  PutWord(akas, 0, 1);
  PutWord(akas, 2, 2);
  PutWord(akas, 4, 3);
  PutWord(akas, 6, 4);
  PutWord(akas, 8, 21);
  PutWord(akas, 10, 22);
  dir.Write("akas.bbs", akas);
  int rc = InChild(dir.Path(), [&] {
    unsetenv("QORBBS");
    *Configuration().Ra = ConfigRecord{};
    Configuration().Ra->Address[9].Zone = 9;
    // Finds akas.bbs while it exists and keeps its name in the table, where GetAddress looks it
    // up.
    BuildFileNameTable();
    NetAddress a;
    GetAddress(10, a);
    if (!(a.Zone == 1 && a.Net == 2 && a.Node == 3 && a.Point == 4)) return 1;
    GetAddress(11, a);
    if (!(a.Zone == 21 && a.Net == 22 && a.Node == 0)) return 2;
    // a still holds 21:22 here. GetAddress clears it before reading, so a read that yields nothing
    // leaves zero rather than the previous address.
    GetAddress(12, a);  // past the end: zero
    if (!(a == NetAddress{})) return 3;
    // The last index served from the record itself; 10 is the first that goes to the file.
    GetAddress(9, a);
    if (a.Zone != 9) return 4;
    unlink("akas.bbs");
    GetAddress(10, a);  // missing file: zero, no report
    if (!(a == NetAddress{})) return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(Config, SemaphoresFallBackToSystemPath) {
  TempDir dir;
  mkdir(dir.File("sys").c_str(), 0777);
  mkdir(dir.File("sem").c_str(), 0777);
  ASSERT_TRUE(ConfigurationLoaded() || AllocateConfiguration());
  struct Case {
    std::string semaphorePath, wantDir;
  } cases[] = {
      {"", dir.File("sys") + "/"},
      {dir.File("sem"), dir.File("sem") + "/"},
      {dir.File("gone"), dir.File("sys") + "/"},
  };
  for (const Case& c : cases) {
    *Configuration().Ra = ConfigRecord{};
    Configuration().Ra->SystemPath.Set(dir.File("sys"));
    Configuration().Ra->SemaphorePath.Set(c.semaphorePath);
    // Gives both paths their separator. SemaphoreDirectory is joined directly to the file name, so
    // without it the semaphore would be made beside the directory.
    BuildFileNameTable();
    EXPECT_EQ(SemaphoreDirectory(), c.wantDir) << "SemaphorePath \"" << c.semaphorePath << "\"";
    // The first and third case share the sys directory, so this holds only because each round
    // removes its semaphore at the end.
    EXPECT_FALSE(SemaphoreExists("test.lck"));
    CreateSemaphore("test.lck");
    // Looks at the disk directly: SemaphoreExists uses the same SemaphoreDirectory as
    // CreateSemaphore and would agree with it even in a wrong directory.
    EXPECT_EQ(access((c.wantDir + "test.lck").c_str(), F_OK), 0);
    EXPECT_TRUE(SemaphoreExists("test.lck"));
    RemoveSemaphore("test.lck");
    EXPECT_FALSE(SemaphoreExists("test.lck"));
    RemoveSemaphore("test.lck");  // a second removal is ignored
  }
}

TEST(Timer, TicksAndExpiry) {
  struct {
    uint32_t seconds, ticks;
  } cases[] = {{0, 0}, {2, 36}, {3, 54}, {120, 2184}, {86400, 1573043}};
  for (auto& c : cases) EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds << " s";
  Timer t;
  StartTimer(t, 10);
  EXPECT_EQ(t.Expire - t.Start, 10u);
  EXPECT_FALSE(TimerExpired(t));
  StartTimer(t, 5000000);
  // The cap is 3 ticks below SecondsToTicks(86400), so the two day lengths are not
  // interchangeable.
  EXPECT_EQ(t.Expire - t.Start, 1573040u) << "interval is capped at one day";
  // Moves the end into the past instead of waiting for the timer to run out.
  t.Expire = CurrentTicks() - 1;
  EXPECT_TRUE(TimerExpired(t));
}
