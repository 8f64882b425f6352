// The status screen of qorserv and its keyboard thread. The toolkit is used
// by one thread at a time: the main thread until the keyboard thread
// starts, then the keyboard thread alone.
#include "server/ServerConsole.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "console/ColourScheme.h"
#include "console/Dialogs.h"
#include "console/Keys.h"
#include "console/PullMenu.h"
#include "platform/ConsoleOutput.h"
#include "console/Screen.h"
#include "runtime/Timer.h"
#include "server/ServerLog.h"
#include "server/ServerReload.h"
#include "server/ServerService.h"
#include "server/ServerState.h"
#include "server/SessionTable.h"

namespace {

constexpr int kListedEntries = 10;
constexpr uint32_t kScreenTimerSeconds = 3;
constexpr int32_t kReloadNewsCode = 101;

Timer gScreenTimer;

std::string Field(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

const char* KindName(ServiceKind kind) {
  switch (kind) {
    case ServiceKind::News: return "News";
    case ServiceKind::Ident: return "Ident";
    case ServiceKind::Telnet: return "Telnet";
  }
  return "";
}

void DrawSessionsWindow() {
  const ColourScheme& s = Scheme();
  DrawBox(3, 11, 76, 22, s.FrameAttr, s.BoxStyle, FrameFill::Clear, " Sessions ");
}

void OptionsMenu() {
  PullMenu menu;
  InitMenu(menu);
  menu.Items.resize(1);
  SetMenuItem(menu.Items[0], " Reload news ", kReloadNewsCode, 0, "Reload newsgroups", 1);
  menu.Current = 1;
  menu.X = 53;
  menu.Y = 7;
  menu.Width = 14;
  menu.Height = 1;
  menu.Padded = false;
  menu.Title = " Options ";
  ShowMenu(menu);
  int key = 0;
  int32_t chosen = MenuSelect(menu, key);
  CloseMenu(menu);
  if (chosen == kReloadNewsCode) ReloadNews();
}

}  // namespace

std::function<void()>& ReloadNewsHook() {
  static std::function<void()> hook;
  return hook;
}

void PrepareServerConsole() {
  Scheme().HelpRow = kScreenRows;
  // A lost terminal ends the server like a hangup signal, and it runs on
  // headless until the end.
  SetTerminalLostHandler([] {
    Flags().Headless = true;
    Flags().QuitRequested = true;
  });
  // A stop signal while a dialog waits for the operator (the shutdown box,
  // the menu, a start-up warning): the dialog gets Escape, then Enter (the
  // shutdown box's No), so it closes and its thread ends with the server.
  Hooks().Idle = [] {
    static bool escapeSent = false;
    if (!Flags().QuitRequested) return;
    escapeSent = !escapeSent;
    PushKey(escapeSent ? kKeyEsc : kKeyEnter);
  };
  Flags().Headless = !PrepareConsole();
  if (!Flags().Headless) HideCursor();
}

void RestoreServerConsole() { RestoreConsole(); }

void DrawServerFrame() {
  if (Flags().Headless) return;
  DrawProgramFrame(std::string("QorBBS/OS2 SERVER v") + kServerVersion, 14);
  ShowHelpLine("(ESC) Shutdown server, (ALT-M) Menu", Scheme().HelpAttr);
}

void DrawServerPanel(const std::string& LocalHost, const std::string& ServicesActive) {
  if (Flags().Headless) {
    ServerStatusLine("Localhost           : " + LocalHost);
    ServerStatusLine("Servers active      : " + ServicesActive);
    return;
  }
  const ColourScheme& s = Scheme();
  {
    AutoShowOff off;
    DrawBox(3, 4, 76, 9, s.FrameAttr, s.BoxStyle, FrameFill::Clear, " Server ");
    WriteAt(5, 5, s.NormalAttr, "Localhost           : " + LocalHost);
    WriteAt(5, 6, s.NormalAttr, "Servers active      : " + ServicesActive);
    WriteAt(5, 7, s.NormalAttr, "Current connections : ");
    DrawSessionsWindow();
  }
  ShowScreen();
}

void RefreshSessionList() {
  if (Flags().Headless || Flags().KeyboardBusy) return;
  if (!TimerExpired(gScreenTimer) && !Flags().ScreenUpdate) return;
  Flags().ScreenUpdate = false;
  const ColourScheme& s = Scheme();
  {
    AutoShowOff off;
    DrawSessionsWindow();
    for (const SessionView& v : Sessions().InUse(1, kListedEntries)) {
      const int row = v.Entry + 11;
      WriteAt(5, row, s.NormalAttr, Field(KindName(v.Kind), 10));
      WriteAt(16, row, s.NormalAttr, Field(v.HostName, 34));
      WriteAt(51, row, s.NormalAttr, Field(v.IpAddress, 15));
      WriteAt(67, row, s.NormalAttr, Field(v.StartTime, 8));
    }
    const SessionCounters c = Sessions().Counters();
    char line[128];
    std::snprintf(line, sizeof line, "Current connections : %d (%d total, %d refused)   ",
                  int(c.CurrentConnections), int(c.TotalConnections), int(c.RefusedConnections));
    WriteAt(5, 7, s.NormalAttr, line);
  }
  ShowScreen();
  StartTimer(gScreenTimer, SecondsToTicks(kScreenTimerSeconds));
}

void RunKeyboardThread() {
  while (!Flags().QuitRequested) {
    if (KeyPressed()) {
      Flags().KeyboardBusy = true;
      int key = ReadKey();
      if (key == kKeyEsc) {
        if (YesNo(std::string("Shutdown QorBBS server? (y/N)? ") + char(176), DefaultAnswer::No)) {
          Flags().QuitRequested = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
      } else if (key == 0) {
        if (ReadKey() == 50) OptionsMenu();  // Alt-M
      }
      Flags().KeyboardBusy = false;
      Flags().ScreenUpdate = true;
    }
    // A half-second pause between looks, cut short by a key.
    WaitTerminalInput(500);
    RefreshSessionList();
  }
}

void ShowServerLines(const std::vector<std::string>& Lines) {
  // On the normal screen, where the lines stay after the program has ended.
  RestoreConsole();
  std::string text;
  for (const std::string& l : Lines) text += "\xFE " + l + "\n";
  WriteConsole(text);
}

void ServerWarningBox(const std::string& Title, const std::string& Text) {
  if (Flags().Headless) {
    ServerLog('!', Title + ": " + Text);
    return;
  }
  SavedScreen saved;
  SaveScreen(saved);
  {
    AutoShowOff off;
    DrawBox(4, 10, 78, 14, Scheme().FrameAttr, Scheme().BoxStyle, FrameFill::Clear, Title);
    WriteCentred(Text, Scheme().NormalAttr, 12, 5, 73);
  }
  WaitKey();  // shows the box
  RestoreScreen(saved);
}
