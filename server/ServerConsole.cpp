// The server's console without a terminal: nothing is drawn, no key is read.
#include "server/ServerConsole.h"

#include <cstdio>

#include "server/ServerLog.h"
#include "server/ServerState.h"

void PrepareServerConsole() { Flags().Headless = true; }
void RestoreServerConsole() {}
void DrawServerFrame() {}
void DrawServerPanel(const std::string&, const std::string& ServicesActive) {
  ServerStatusLine("Servers active      : " + ServicesActive);
}
void RefreshSessionList() {}
void RunKeyboardThread() {}
void ShowServerLines(const std::vector<std::string>& Lines) {
  for (const std::string& l : Lines) std::fprintf(stdout, "\xFE %s\n", l.c_str());
  std::fflush(stdout);
}
void ServerWarningBox(const std::string& Title, const std::string& Text) {
  ServerLog('!', Title + ": " + Text);
}
