// The main body of qormail: banner, configuration, command line, log
// section, the lock, and the requested actions in their fixed order.
#include "mailgate/MailDriver.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mailgate/DiskTrouble.h"
#include "mailgate/FatalError.h"
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailExitHandler.h"
#include "mailgate/MailOptions.h"
#include "mailgate/OutgoingSpool.h"
#include "runtime/Config.h"
#include "runtime/ErrorText.h"
#include "runtime/FileLayers.h"
#include "runtime/SystemLog.h"
#include "text/BbsCharsetSetting.h"

namespace {

constexpr const char* kVersion = "0.10.rc1";

bool ConsoleIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// The window title (task-list entry) on terminals that have one; the
// previous title is kept on the terminal's title stack and comes back when
// the run ends.
void SetTitle(const char* title) {
  if (!ConsoleIsTerminal()) return;
  ConsoleText(std::string("\x1b[22;0t\x1b]0;") + title + "\x07");
  RegisterMailCleanup([] { ConsoleText("\x1b[23;0t"); });
}

}  // namespace

void PrintBanner() {
  if (ConsoleIsTerminal()) ConsoleText("\x1b[0;37;40m");  // light grey on black
  ConsoleLine();
  ConsoleLine(std::string("QORMAIL; QorBBS POP3-mail retrieval utility, Version ") + kVersion);
  ConsoleLine("         Internet mail gateway of the QorBBS suite, for Linux");
  ConsoleLine();
}

int RunMail(int argc, char** argv) {
  // Before anything else: the -U password leaves the process list.
  std::vector<std::string> args = ConcealPassword(argc, argv);
  InstallMailExitHandler();
  SetTitle("QorMAIL");
  MailSettings().Actions = 0;

  PrintBanner();
  if (AsksForHelp(args)) PrintHelpAndEnd();
  if (!AllocateConfiguration()) FatalError("Could not allocate enough memory!");
  // Without a configuration the command line is still read, so that "?"
  // and -? give their help. Otherwise the file-error report of the open
  // follows (exit code 0); standard error says first where config.ra was
  // looked for, for cron mail and the journal.
  if (std::string missing = MissingConfigurationText(); !missing.empty()) {
    for (const std::string& a : args)
      if (a == "?" || ((a[0] == '-' || a[0] == '/') && a.size() == 2 && a[1] == '?')) ParseCommandLine(args);
    std::fprintf(stderr, "qormail: %s\n", missing.c_str());
  }
  LoadConfiguration();
  BuildFileNameTable();
  ParseCommandLine(args);

  LogEntry(' ', "");
  LogEntry('>', "QorMAIL; POP3/SMTP mail utility fired up");
  if (const std::string problem = LoadBbsCharsetSetting(); !problem.empty()) LogEntry('!', problem);

  std::string lock = kLockSemaphore;
  int lockError = 0;
  SemaphoreClaim claim = ClaimMailLock(lockError);
  if (claim == SemaphoreClaim::Unusable) {
    // A link or another file in the lock's place, or no way to make it:
    // running unlocked could let two copies spool and toss at once.
    std::string why = "Unable to hold the lock " + SemaphoreDirectory() + lock + " (" + ErrorText(lockError) + ")";
    LogEntry('!', why + ", aborting.");
    FatalError(why);
  }
  if (claim == SemaphoreClaim::TakenOver) {
    LogEntry('!', "Stale " + lock + " of a QorMAIL that is no longer running, taken over");
    BulletLine("Stale " + lock + " of a QorMAIL that is no longer running, taken over");
  }
  if (claim == SemaphoreClaim::HeldElsewhere) {
    LogEntry('!', "QorMAIL is already running (" + lock + " exists), aborting.");
    BulletLine("QorMAIL is already running (" + lock + " exists), aborting");
  } else {
    MailSettingsRecord& s = MailSettings();
    if (s.Requested(ActionScan) || s.Requested(ActionPost)) RecoverPurgeLeftover(kOutgoingSpool);
    if (s.Requested(ActionScan)) {
      BulletPrefix("Scanning message area for new articles (" + std::to_string(s.ScanArea) + ")");
      CollectNewArticles(s.ScanArea, kOutgoingSpool);
      ConsoleLine();
    }
    if (!FileExist(kOutgoingSpool)) s.Actions &= uint8_t(~ActionPost);
    if (s.Requested(ActionCollect)) CollectMail(s.UserName, s.Password);
    if (s.Requested(ActionPost)) PostMail();
    if (s.Requested(ActionToss)) TossIncoming(kIncomingSpool);
  }
  BulletLine("Done");
  return DiskTroubleReported() ? kExitDiskTrouble : 0;
}
