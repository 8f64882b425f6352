// The qormail driver: banner, command line, the run under the lock.
#pragma once

// Fills MailSettings() from the arguments (argv[1..argc-1]); prints the help
// text and ends with exit code 255 when they are invalid or incomplete,
// otherwise prints the active options. The POP3 password of -U is blanked in
// argv as soon as it is read, so the process list does not show it.
void ParseCommandLine(int argc, char** argv);
void PrintBanner();
// The whole run; returns the exit code of a normal end.
int RunMail(int argc, char** argv);

// The environment variable that supplies the POP3 password when the command
// line gives none (-U<name>@ with nothing after the "@", or no -U).
inline constexpr const char* kPasswordVariable = "QORMAIL_POP3_PASSWORD";
