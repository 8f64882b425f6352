// Running the shell.
#include "console/OsShell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/ColourScheme.h"
#include "console/Screen.h"
#include "platform/Environment.h"

// Lends the terminal to a child shell and takes it back afterwards. The screen buffer is saved
// first and restored last, after the terminal has been prepared again. A failed start skips the
// wait and goes straight to the restoring steps.
extern char** environ;

namespace {
// An empty variable counts as unset and the next name is tried.
std::string ShellPath() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string v = GetEnvironment(name);
    if (!v.empty()) return v;
  }
  return "/bin/sh";
}
}  // namespace

void OsShell() {
  SavedScreen saved;
  SaveScreen(saved);
  FillScreen(15, ' ');
  GotoXY(1, 1);
  const bool raw = Scheme().RawKeyboard;
  RestoreConsole();
  std::fputs("\x1b[0m\x1b[H\x1b[2J\nType \"EXIT\" to return to QorBBS/OS2 Manager.\n\n\n", stdout);
  // Flushed before the child starts, so the notice comes ahead of the shell's own output.
  std::fflush(stdout);
  char here[4096];
  const bool haveDir = ::getcwd(here, sizeof here) != nullptr;
  const std::string shell = ShellPath();
  char* argv[] = {const_cast<char*>(shell.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A spawned child inherits blocked and ignored signals; these settings give the shell an empty
  // mask and default handling.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child;
  if (posix_spawnp(&child, shell.c_str(), nullptr, &attr, argv, environ) == 0) {
    int status;
    // A signal can interrupt the wait, which is then repeated until the shell has ended.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawnattr_destroy(&attr);
  if (haveDir && ::chdir(here) != 0) {
    // The directory went away meanwhile: stay where the shell left us.
  }
  Scheme().RawKeyboard = raw;
  PrepareConsole();
  HideCursor();
  // The shell has overwritten the display, so what was last sent no longer describes it.
  InvalidateTerminal();
  RestoreScreen(saved);
}
