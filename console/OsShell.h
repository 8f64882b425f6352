// The operating system's shell from inside a full-screen program.
#pragma once

// Leaves the screen to the shell named by COMSPEC (else $SHELL, else
// /bin/sh), waits for it, and puts the screen and directory back.
void OsShell();
