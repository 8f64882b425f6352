// qormon's start-up and end.
#include "monitor/MonitorProgram.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"
#include "runtime/UseronRecord.h"

namespace {

// Brings up the console, the configuration and the key hooks in a fixed order, asks for the
// password, hands control to the node list and gives the terminal back at the end. One
// MonitorSession, created before the password is asked, holds the state that the idle hook and the
// node list share. Drawing goes to the screen layer, and the frame stays up behind the password
// box and the list.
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
  // An empty setting means no password: the box is not drawn at all.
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
  // The field has already made the typed letters capitals, so folding the setting as well makes
  // case irrelevant: "Secret" and "secret" both compare as SECRET. Escape refuses even when the
  // text matches.
  return key != kKeyEsc && typed == UpperCase437(wanted);
}

// The screen is 80 x 25: a smaller terminal would show it cut and broken.
std::string TerminalTooSmall() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  if (size.ws_col >= kScreenColumns && size.ws_row >= kScreenRows) return {};
  return "needs at least " + std::to_string(kScreenColumns) + " x " + std::to_string(kScreenRows) +
         " (this terminal: " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) + ")";
}

// Why the node list will end at once, empty when it has nodes to show.
std::string NoNodesText(const std::string& SystemPath) {
  const std::string path = SystemPath + "useron.bbs";
  if (!FileExist(path)) return "no nodes to list: " + path + " does not exist (no node has run yet)";
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && st.st_size < off_t(sizeof(UseronRecord)))
    return "no nodes to list: " + path + " holds no node record";
  return {};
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
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !PrepareConsole()) {
    std::fputs("qormon: the node monitor needs a terminal on its standard input and output.\n", stderr);
    return kExitNoTerminal;
  }
  if (std::string small = TerminalTooSmall(); !small.empty()) {
    RestoreConsole();
    std::fprintf(stderr, "qormon: %s\n", small.c_str());
    return kExitTerminalTooSmall;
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
  const std::string noNodes = NoNodesText(session->SystemPath);
  RunNodeList(*session);
  Hooks() = KeyHooks{};
  session.reset();
  ClearScreen();
  RestoreConsole();
  if (!noNodes.empty()) std::fprintf(stderr, "qormon: %s\n", noNodes.c_str());
  return 0;
}
