// The console of qorserv: on a terminal the status screen (frame, server
// panel, session list) and the keyboard thread with the shutdown box and
// the menu; without one, nothing is drawn and no key is read.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Takes the terminal when standard input and output are one and the program
// runs in its foreground; otherwise the server runs headless.
void PrepareServerConsole();
// Gives the terminal back as it was; safe to call more than once.
void RestoreServerConsole();
void DrawServerFrame();
// LocalHost on row 5, the enabled services on row 6.
void DrawServerPanel(const std::string& LocalHost, const std::string& ServicesActive);
// Redraws the session list and the counters when it is due (see the keyboard thread).
void RefreshSessionList();
// The keyboard thread: keys, the shutdown box, the menu, the list refresh.
void RunKeyboardThread();
// Shows lines (each after the byte 254 and a blank) on a cleared screen.
void ShowServerLines(const std::vector<std::string>& Lines);
// A framed warning that waits for a key on a terminal; without one the text
// becomes a "!" line and nothing waits.
void ServerWarningBox(const std::string& Title, const std::string& Text);
// Called on the keyboard thread when the operator chooses " Reload news "
// in the menu and the news server is enabled; the news service sets it.
std::function<void()>& ReloadNewsHook();
