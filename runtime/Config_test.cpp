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
  image[offset] = char(text.size());
  image.replace(offset + 1, text.size(), text);
}

void PutWord(std::string& image, size_t offset, uint16_t v) {
  image[offset] = char(v & 0xFF);
  image[offset + 1] = char(v >> 8);
}

struct SystemImage {
  std::string Ra = std::string(6331, '\0');
  std::string Qor = std::string(8947, '\0');
};

void WriteSystem(const TempDir& dir, const std::string& sub, const SystemImage& s) {
  std::string d = dir.File(sub);
  mkdir(d.c_str(), 0777);
  dir.Write(sub + "/config.ra", s.Ra);
  dir.Write(sub + "/config.qor", s.Qor);
}

// Fresh configuration in a child: cwd and environment are its own.
int InChild(const std::string& cwd, const std::function<int()>& body) {
  return RunInChild([&] {
    if (chdir(cwd.c_str()) != 0) return 90;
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
  PutString(s.Ra, 3027, "");
  PutString(s.Ra, 3089, "/bbs/files");
  PutString(s.Ra, 1258, "Qor Test BBS");
  PutString(s.Ra, 1297, "The origin");
  PutString(s.Ra, 1374, "Sysop Name");
  PutString(s.Ra, 2503, "Somewhere");
  PutString(s.Ra, 2930, "secret");
  s.Ra[1538] = 1;
  s.Ra[1547] = 1;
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

TEST(Config, CurrentDirectoryWinsOverSystemDirectoryVariable) {
  TempDir dir;
  SystemImage here, there;
  PutString(here.Ra, 1258, "here");
  PutString(there.Ra, 1258, "there");
  WriteSystem(dir, "here", here);
  WriteSystem(dir, "there", there);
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
        unsetenv("QORBBS");
        unsetenv("RA");
        unsetenv("QOR");
        AllocateConfiguration();
        LoadConfiguration();
        return 1;  // not reached
      },
      out);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\xFE Error #2 occured while accessing config.ra"), std::string::npos) << out;
  EXPECT_NE(out.find("\xFE Unable to open file."), std::string::npos) << out;
}

TEST(Config, DirectoryFieldsNormalised) {
  const std::string sixty(60, 'd');
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/bbs", "/bbs/"},   {"/bbs/", "/bbs/"}, {"C:\\BBS\\", "C:\\BBS\\"},
      {"C:", "C:"},        {"", ""},           {sixty, sixty},
      {"relative", "relative/"},
  };
  ASSERT_TRUE(ConfigurationLoaded() || AllocateConfiguration());
  for (const Case& c : cases) {
    *Configuration().Ra = ConfigRecord{};
    for (DirectoryField* f : {&Configuration().Ra->SystemPath, &Configuration().Ra->Directory5754,
                              &Configuration().Ra->Directory751, &Configuration().Ra->AttachPath})
      f->Set(c.in);
    BuildFileNameTable();
    EXPECT_EQ(Config().SystemPath.Get(), c.want) << "in \"" << c.in << "\"";
    EXPECT_EQ(Config().Directory5754.Get(), c.want) << "in \"" << c.in << "\"";
    EXPECT_EQ(Config().Directory751.Get(), c.want) << "in \"" << c.in << "\"";
    EXPECT_EQ(Config().AttachPath.Get(), c.want) << "in \"" << c.in << "\"";
  }
  EXPECT_EQ(StripTrailingBackslashes("C:\\BBS\\\\"), "C:\\BBS");
  EXPECT_EQ(StripTrailingBackslashes("\\"), "\\");
  EXPECT_EQ(DirectoryPart("C:\\BBS\\users.bbs"), "C:\\BBS\\");
  EXPECT_EQ(DirectoryPart("/bbs/users.bbs"), "/bbs/");
  EXPECT_EQ(DirectoryPart("users.bbs"), "");
}

TEST(Config, LocateDataFileSearchOrder) {
  TempDir dir;
  for (const char* d : {"cwd", "sys", "env"}) mkdir(dir.File(d).c_str(), 0777);
  dir.Write("cwd/files.ra", "");
  dir.Write("sys/files.ra", "");
  dir.Write("sys/messages.ra", "");
  dir.Write("env/messages.ra", "");
  dir.Write("env/akas.bbs", "");
  dir.Write("sys/TELNET.QOR", "");  // copied from a case-blind system
  int rc = InChild(dir.File("cwd"), [&] {
    setenv("QORBBS", dir.File("env").c_str(), 1);
    *Configuration().Ra = ConfigRecord{};
    Configuration().Ra->SystemPath.Set(dir.File("sys"));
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
    BuildFileNameTable();
    NetAddress a;
    GetAddress(10, a);
    if (!(a.Zone == 1 && a.Net == 2 && a.Node == 3 && a.Point == 4)) return 1;
    GetAddress(11, a);
    if (!(a.Zone == 21 && a.Net == 22 && a.Node == 0)) return 2;
    GetAddress(12, a);  // past the end: zero
    if (!(a == NetAddress{})) return 3;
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
    BuildFileNameTable();
    EXPECT_EQ(SemaphoreDirectory(), c.wantDir) << "SemaphorePath \"" << c.semaphorePath << "\"";
    EXPECT_FALSE(SemaphoreExists("test.lck"));
    CreateSemaphore("test.lck");
    EXPECT_EQ(access((c.wantDir + "test.lck").c_str(), F_OK), 0);
    EXPECT_TRUE(SemaphoreExists("test.lck"));
    EXPECT_FALSE(AcquireSemaphore("test.lck")) << "acquired an existing semaphore";
    RemoveSemaphore("test.lck");
    EXPECT_FALSE(SemaphoreExists("test.lck"));
    EXPECT_TRUE(AcquireSemaphore("test.lck"));
    EXPECT_TRUE(SemaphoreExists("test.lck"));
    RemoveSemaphore("test.lck");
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
  EXPECT_EQ(t.Expire - t.Start, 1573040u) << "interval is capped at one day";
  t.Expire = CurrentTicks() - 1;
  EXPECT_TRUE(TimerExpired(t));
}

TEST(Config, OneOfEightRacingCopiesGetsTheSemaphore) {
  TempDir dir;
  ASSERT_TRUE(ConfigurationLoaded() || AllocateConfiguration());
  *Configuration().Ra = ConfigRecord{};
  Configuration().Ra->SystemPath.Set(dir.Path());
  BuildFileNameTable();
  std::vector<std::unique_ptr<ChildProcess>> copies;
  for (int i = 0; i < 8; ++i)
    copies.push_back(std::make_unique<ChildProcess>([](ChildProcess& self) {
      if (!self.AwaitNotice()) return 2;
      return AcquireSemaphore("runmail.lck") ? 1 : 0;
    }));
  for (auto& c : copies) c->Notify();
  int winners = 0;
  for (auto& c : copies) {
    int rc = c->Wait();
    ASSERT_TRUE(rc == 0 || rc == 1) << "child ended with " << rc;
    winners += rc;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_TRUE(SemaphoreExists("runmail.lck"));
}
