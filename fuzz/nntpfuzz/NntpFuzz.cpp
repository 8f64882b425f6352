// libFuzzer target: every input is what a reader sends on one connection,
// cut into pieces at its first bytes' choice, fed through the line
// assembler into a fresh command processor. The BBS behind it (made once
// in a temporary directory) has an open group with messages, a closed
// one, a private-mail area and a user, so GROUP, ARTICLE, XOVER, LAST,
// NEXT, AUTHINFO and POST all reach their real work.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "msgbase/MessageAreas.h"
#include "server/GroupIndex.h"
#include "net/LineAssembler.h"
#include "server/NewsSettings.h"
#include "server/NntpSession.h"
#include "runtime/Config.h"
#include "userbase/UserBase.h"

namespace {

void WriteFile(const std::string& Name, const void* Data, size_t Size) {
  std::ofstream(Name, std::ios::binary).write(static_cast<const char*>(Data), std::streamsize(Size));
}

void MakeSystem() {
  static char dirTemplate[] = "/tmp/nntpfuzz-XXXXXX";
  const std::string dir = std::string(mkdtemp(dirTemplate)) + "/";
  std::atexit([] { std::filesystem::remove_all(dirTemplate); });
  static ConfigRecord ra{};
  static QorConfigRecord qor{};
  ra.SystemPath = dir;
  ra.MsgBasePath = dir;
  ra.SystemName = "Fuzz BBS";
  qor.UtilityLogFileName = dir + "system.log";
  Configuration().Ra = &ra;
  Configuration().Qor = &qor;
  MessageAreaRecord areas[3]{};
  MessageAreaExtRecord exts[3]{};
  const char* names[] = {"General", "Closed", "Mail"};
  const char* groups[] = {"fuzz.general", "fuzz.closed", "fuzz.mail"};
  for (int i = 0; i < 3; ++i) {
    areas[i].AreaNum = uint16_t(i + 1);
    areas[i].Name = names[i];
    areas[i].Attribute = 0x80;
    areas[i].BasePath = dir + "area" + std::to_string(i + 1);
    exts[i].AreaNum = uint32_t(i + 1);
    exts[i].NewsGroup = groups[i];
    exts[i].ExtAttribute = 1;
    exts[i].NewsAccess = uint8_t(i == 1 ? 3 : 1);
  }
  areas[1].ReadSecurity = 50;
  areas[2].AreaPrivacy = 1;
  WriteFile(dir + "messages.ra", areas, sizeof areas);
  WriteFile(dir + "messages.qor", exts, sizeof exts);
  for (const char* f : {"users.bbs", "usersidx.bbs", "lastread.bbs"}) WriteFile(dir + f, "", 0);
  BuildFileNameTable();
  UserRecord u{};
  u.Name = "Fuzz User";
  u.Security = 100;
  SetUserPassword(u, "pw");
  UserExtRecord ext;
  WriteUser(ext, u, 0);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<tMessageBase> base;
    if (!OpenOrCreateMessageBase(base, "J" + areas[i].BasePath.Get())) continue;
    for (int m = 0; m < 3; ++m) {
      base->NewMessage();
      base->SetFromName("Writer");
      base->SetToName(m == 1 ? "Fuzz User" : "All");
      base->SetSubject("Subject " + std::to_string(m));
      base->SetDateText("03-05-02");
      base->SetTimeText("14:30");
      base->SetPrivate(m == 1);
      base->AddKludgeLine("\x01MSGID: 2:280/5 0000000" + std::to_string(m));
      base->AddLine(".line");
      base->AddLine("text");
      base->WriteMessage();
    }
    CloseMessageBase(base);
  }
  ServerRecord settings{};
  settings.ServerFlags = 0x0F;
  SetNewsServerSettings(settings);
  std::string error;
  BuildGroupIndex(error);
  chdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSystem();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  NntpSessionSettings settings;
  settings.IpAddress = "127.0.0.1";
  settings.FailedLoginDelayMs = 0;
  NntpSession session(settings);
  LineAssembler input;
  std::string out, line;
  session.Greet(out);
  const size_t piece = Size > 0 ? 1 + Data[0] % 64 : 1;
  for (size_t at = 0; at < Size && !session.Ended(); at += piece) {
    input.Add(reinterpret_cast<const char*>(Data) + at, std::min(piece, Size - at));
    while (!session.Ended() && input.Next(line)) {
      out.clear();
      session.HandleLine(line, out);
    }
  }
  session.ConnectionLost();
  return 0;
}
