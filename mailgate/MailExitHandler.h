// What runs when qormail ends, by any path: normal end, exit code, fatal
// error, or a stop signal (Ctrl-C, SIGINT, SIGTERM, SIGHUP).
#pragma once

#include <functional>

#include "runtime/HeldSemaphore.h"

// Runs the exit work once: QUIT to open SMTP/POP3 clients, registered
// cleanups (newest first), and removal of the lock semaphore when this copy
// holds it. Safe to call more than once.
void MailExitHandler();

// Installs MailExitHandler for every end of the process.
void InstallMailExitHandler();

// Claims "runmail.lck" in the semaphore directory for this copy, which then
// holds it until the run ends (runtime/HeldSemaphore.h); error is set when
// the claim is Unusable.
SemaphoreClaim ClaimMailLock(int& error);

// Work that must be undone when the run ends early (for instance a spool
// entry half written). Returns a token for UnregisterMailCleanup.
using MailCleanup = std::function<void()>;
int RegisterMailCleanup(MailCleanup cleanup);
void UnregisterMailCleanup(int token);

// A step that a stop signal must not cut in half holds a DeferStop
// (platform/ExitHandlers.h); the stop then ends the run when the step is done.

// Hooks for the client objects: the POP3 and SMTP parts register a function
// that sends QUIT, reads the reply and destroys their client object.
void SetSmtpQuitHook(MailCleanup hook);
void SetPop3QuitHook(MailCleanup hook);

