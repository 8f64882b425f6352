// A small full-screen program on the console toolkit, for trying the
// toolkit by hand and for the terminal tests: a framed box, the help line,
// and on keys the menu (Alt-M), a yes/no box (Y), the list browser (L),
// the input box (E), a notice (N), the shell (Alt-Z); Q ends it, "!"
// divides by zero (the fatal report over a full screen). The last result is
// written on row 23.
#include <string>
#include <vector>

#include "console/ColourScheme.h"
#include "console/CommonSwitches.h"
#include "console/Dialogs.h"
#include "console/Keys.h"
#include "console/ListBrowser.h"
#include "console/OsShell.h"
#include "console/PullMenu.h"
#include "console/Screen.h"
#include "platform/ExitHandlers.h"
#include "runtime/FatalReport.h"

namespace {

volatile int gZero = 0;

// A real division fault (the sanitizer build would stop at its own check first).
[[gnu::noinline, gnu::no_sanitize_undefined]] int DivideByZero() { return 100 / gZero; }

void Result(const std::string& text) {
  std::string line = "Result: " + text;
  line.resize(80, ' ');
  WriteAt(1, 23, 15, line);
}

void Frame() {
  Scheme().AutoShow = false;
  FillScreen(Scheme().FillAttr, Scheme().FillChar);
  FillArea(1, 1, 80, 1, 14, ' ');
  WriteAt(1, 1, 14, "Console toolkit demo");
  DrawBox(5, 4, 45, 8, Scheme().FrameAttr, Scheme().BoxStyle, FrameFill::Clear, " Demo ");
  WriteAt(7, 6, Scheme().NormalAttr, "Alt-M menu, Y, L, E, N, Q");
  Scheme().AutoShow = true;
  ShowHelpLine("(Q) Quit, (ALT-M) Menu", Scheme().HelpAttr);
}

void Menu() {
  PullMenu m;
  InitMenu(m);
  m.Items.resize(3);
  SetMenuItem(m.Items[0], " First item  ", 11, 'F', "The first item", 1);
  SetMenuItem(m.Items[1], " Second item ", 12, 'S', "The second item", 1);
  SetMenuItem(m.Items[2], " Third item  ", 13, 'T', "The third item", 1);
  m.X = 30;
  m.Y = 10;
  m.Width = 14;
  m.Height = 3;
  m.Title = " Demo menu ";
  ShowMenu(m);
  int key = 0;
  int code = MenuSelect(m, key);
  CloseMenu(m);
  Result("menu " + std::to_string(code));
}

void List() {
  ListBrowserSpec s;
  s.X1 = 50;
  s.Y1 = 3;
  s.X2 = 75;
  s.Y2 = 15;
  s.Title = " Lines ";
  s.Help = "Type to search, Enter picks, Esc leaves";
  s.Columns = {12, 6};
  s.FirstX = 51;
  s.Count = [] { return 30; };
  s.ItemText = [](int line, int, std::vector<std::string>& t) {
    t = {"Item " + std::to_string(line), std::to_string(line * 7)};
  };
  int picked = 0;
  s.SearchHandler = [](const std::string& search) {
    for (int i = 1; i <= 30; ++i)
      if (("Item " + std::to_string(i)).find(search) != std::string::npos) return i;
    return -1;
  };
  s.SelectHandler = [&picked](int, int line) { picked = line; };
  s.ExitCheck = [&picked](int key) { return key == kKeyEsc || picked != 0; };
  SavedScreen saved;
  SaveScreen(saved);
  ListBrowserState state;
  ListBrowser(s, state);
  RestoreScreen(saved);
  Result("list " + std::to_string(picked));
}

}  // namespace

int main(int argc, char** argv) {
  InstallFatalHandler();
  ParseCommonSwitches(std::vector<std::string>(argv + 1, argv + argc));
  if (!PrepareConsole()) return 1;
  Hooks().Scan = [](int scan) {
    if (scan == 44) OsShell();  // Alt-Z
  };
  Frame();
  Result("none");
  for (;;) {
    KeyPress k = WaitKey();
    if (k.Extended) {
      if (k.Code == 50) Menu();
      else Result("scan " + std::to_string(k.Code));
      continue;
    }
    switch (k.Code) {
      case 'q': case 'Q': EndProcess(0);
      case 'y': case 'Y':
        Result(YesNo("Answer me (y/N)? ", DefaultAnswer::No) ? "yes" : "no");
        break;
      case 'l': case 'L': List(); break;
      case '!': Result(std::to_string(DivideByZero())); break;
      case 'e': case 'E': {
        std::string value = "start";
        int key = InputBox(value, "Your text: ", 20, 0, 30, InputKind::AnyText, InputEcho::Plain);
        Result("input " + std::to_string(key) + " [" + value + "]");
        break;
      }
      case 'n': case 'N': ShowNotice(" Notice ", "Something to know", 0, KeepScreen::Yes); Result("notice"); break;
      default: Result("key " + std::to_string(k.Code)); break;
    }
  }
}
