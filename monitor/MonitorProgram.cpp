// qormon's start-up and end.
#include "monitor/MonitorProgram.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/ColourScheme.h"
#include "console/CommonSwitches.h"
#include "console/Dialogs.h"
#include "console/Keys.h"
#include "console/OsShell.h"
#include "console/Screen.h"
#include "monitor/NodeList.h"
#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/FatalReport.h"
#include "runtime/NameCase.h"

namespace {

constexpr int kAltZ = 44, kAltJ = 36;

void MonitorExitHandler() { RestoreConsole(); }

void DrawMonitorFrame() {
  const ColourScheme& s = Scheme();
  {
    AutoShowOff off;
    DrawProgramFrame(std::string("QorBBS/OS2 CLIENT MONITOR v") + kMonitorVersion, 7);
    FillArea(1, kScreenRows - 1, kScreenColumns, kScreenRows - 1, s.RuleAttr, s.LowerRuleChar);
  }
  ShowScreen();
}

// The configured password, asked for in its box; typed letters become capitals.
bool PasswordAccepted() {
  const std::string wanted = Config().MonitorPassword.Get();
  if (wanted.empty()) return true;
  const ColourScheme& s = Scheme();
  SavedScreen saved;
  SaveScreen(saved);
  DrawBox(31, 11, 49, 15, s.FrameAttr, s.BoxStyle, FrameFill::Clear, " Password ");
  EditLineOptions field;
  field.X = 33;
  field.Y = 13;
  field.FieldWidth = 15;
  field.MaxLen = 15;
  field.Attr = s.FieldAttr;
  field.Upper = true;
  field.Masked = true;
  field.Allowed = PrintableCharacters();
  std::string typed;
  NormalCursor();
  const int key = EditLine(typed, field);
  HideCursor();
  RestoreScreen(saved);
  return key != kKeyEsc && typed == UpperCase437(wanted);
}

void ClearScreen() {
  FillScreen(7, ' ');
  GotoXY(1, 1);
}

}  // namespace

int RunMonitor(int argc, char** argv) {
  InstallFatalHandler();
  ParseCommonSwitches(std::vector<std::string>(argv + 1, argv + argc));
  SetTaskTitle("QorBBS/OS2 CLIENT MONITOR");
  AddExitHandler(MonitorExitHandler);
  if (!PrepareConsole()) {
    std::fputs("qormon: the node monitor needs a terminal on its standard input and output.\n", stderr);
    return 1;
  }
  AllocateConfigurationOrExit();
  LoadConfiguration();
  HideCursor();
  DrawMonitorFrame();
  BuildFileNameTable();

  auto session = std::make_unique<MonitorSession>();
  session->SystemPath = AddSeparator(Config().SystemPath.Get());
  Hooks().Scan = [](int Scan) {
    if (Scan == kAltZ || Scan == kAltJ) OsShell();
  };
  MonitorSession* s = session.get();
  Hooks().Idle = [s] { TimedRefresh(*s); };
  StartTimer(session->RefreshTimer, SecondsToTicks(kRefreshSeconds));

  if (!PasswordAccepted()) {
    ClearScreen();
    FreeConfiguration();
    RestoreConsole();
    return 0;
  }
  RunNodeList(*session);
  Hooks() = KeyHooks{};
  session.reset();
  ClearScreen();
  RestoreConsole();
  return 0;
}
