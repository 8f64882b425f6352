// Test fixture: a BBS in a fresh directory with published areas (records
// of messages.ra and messages.qor written at their byte offsets), JAM
// bases filled through tMessageBase, and users; installed as the process's
// configuration, with the news settings given.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/MessageAreas.h"
#include "server/GroupIndex.h"
#include "server/NewsSettings.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"
#include "userbase/UserBase.h"

// One area for the fixture, turned into a messages.ra record and a messages.qor record with the
// same number; Number also names the area's JAM base.
struct NewsTestArea {
  uint16_t Number;
  std::string Name, Group;
  uint8_t NewsAccess = 1;
  bool Published = true;
  uint8_t Privacy = 0;
  uint16_t ReadSecurity = 0;
};

class NewsTestSystem {
 public:
  explicit NewsTestSystem(const std::vector<NewsTestArea>& Areas, uint32_t ServerFlags = 0) : Cfg(Dir.Path()) {
    Cfg.Ra.SystemPath = Dir.Path() + "/";
    Cfg.Ra.SystemName = "Test BBS";
    Cfg.Ra.Address[0] = NetAddress{2, 280, 5, 0};
    std::string ra, qor;
    for (const NewsTestArea& a : Areas) {
      // Both strings start as zeros, so fields not set below read as 0. Numbers go in low byte
      // first: area 300 (0x012C) becomes 2C 01. Strings are a length byte followed by the
      // characters.
      std::string r(224, '\0'), e(287, '\0');
      r[0] = char(a.Number & 0xFF), r[1] = char(a.Number >> 8);
      r[4] = char(a.Name.size()), r.replace(5, a.Name.size(), a.Name);
      r[46] = char(a.Privacy);
      r[47] = char(0x80);  // JAM
      r[52] = char(a.ReadSecurity & 0xFF), r[53] = char(a.ReadSecurity >> 8);
      const std::string path = BasePath(a.Number);
      // The path has 78 bytes up to the record's end at 224; a longer one would lengthen the
      // record and shift the ones after it.
      r[145] = char(path.size()), r.replace(146, path.size(), path);
      e[0] = char(a.Number & 0xFF), e[1] = char(a.Number >> 8);
      e[4] = char(a.Group.size()), e.replace(5, a.Group.size(), a.Group);
      e[133] = char(a.Published ? 1 : 0);
      e[134] = char(a.NewsAccess);
      ra += r;
      qor += e;
    }
    Dir.Write("messages.ra", ra);
    Dir.Write("messages.qor", qor);
    for (const char* f : {"users.bbs", "usersidx.bbs", "lastread.bbs"}) Dir.Write(f, "");
    Cfg.Install();
    ServerRecord settings{};
    settings.ServerFlags = ServerFlags;
    settings.MailDomain = "bbs.example";
    SetNewsServerSettings(settings);
    std::string error;
    BuildGroupIndex(error);
    // The working directory belongs to the whole process, so only one of these fixtures can be in
    // use at a time.
    chdir(Dir.Path().c_str());
  }
  ~NewsTestSystem() {
    ClearGroupIndex();
    // Runs before the members are destroyed, so the process has left the directory by the time Dir
    // removes it.
    chdir("/");
  }

  std::string BasePath(uint16_t Area) const { return Dir.Path() + "/area" + std::to_string(Area); }

  // Writes one message into the area's JAM base (created when missing).
  void Write(uint16_t Area, const std::string& From, const std::string& To, const std::string& Subject,
             const std::vector<std::string>& Lines, bool Private = false, const std::string& Date = "03-05-02",
             const std::string& Time = "14:30") {
    std::unique_ptr<tMessageBase> base;
    // ASSERT_TRUE returns from this method only; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_TRUE(OpenOrCreateMessageBase(base, "J" + BasePath(Area)));
    base->NewMessage();
    base->SetFromName(From);
    base->SetToName(To);
    base->SetSubject(Subject);
    base->SetDateText(Date);
    base->SetTimeText(Time);
    base->SetLocal(true);
    base->SetPrivate(Private);
    for (const std::string& l : Lines) base->AddLine(l);
    ASSERT_EQ(base->WriteMessage(), 0);
    CloseMessageBase(base);
  }

  void AddUser(const std::string& Name, const std::string& Password, uint16_t Security) {
    UserRecord u{};
    u.Name = Name;
    u.Security = Security;
    SetUserPassword(u, Password);
    UserExtRecord ext;
    // The count doubles as the record number: the first user goes to record 0, the next to 1.
    ASSERT_EQ(WriteUser(ext, u, Users++), 0);
  }

  // Must stay before Cfg, which is built from its path and, being destroyed first, withdraws the
  // configuration while the directory still exists.
  TempDir Dir;
  TestConfiguration Cfg;
  int32_t Users = 0;
};
