// The qormail driver: banner, command line, the run under the lock.
#pragma once

#include <string>
#include <vector>

// Fills MailSettings() from the program's arguments (the program name not
// included); prints the help text and ends with exit code 255 when they are
// invalid or incomplete, otherwise prints the active options.
void ParseCommandLine(const std::vector<std::string>& args);
// The program's arguments (argv[1..argc-1]), copied; what the process list
// shows of them from now on has the password of every -U replaced by
// kPasswordMask, so it tells neither the password nor its length.
std::vector<std::string> ConcealPassword(int argc, char** argv);
// One argument as the process list shows it: a -U (or /U) value keeps its
// user name and "@", its password becomes kPasswordMask; an empty password
// stays empty, and every other argument stays as it is.
std::string ConcealedArgument(const std::string& arg);
inline constexpr const char* kPasswordMask = "********";
void PrintBanner();
// True when the arguments hold --help: the help text alone, without a
// configuration, and exit code 0 (PrintHelpAndEnd).
bool AsksForHelp(const std::vector<std::string>& args);
[[noreturn]] void PrintHelpAndEnd();
// The whole run; returns the exit code of a normal end.
int RunMail(int argc, char** argv);

// The environment variable that supplies the POP3 password when the command
// line gives none (-U<name>@ with nothing after the "@", or no -U).
inline constexpr const char* kPasswordVariable = "QORMAIL_POP3_PASSWORD";
// Exit code when -U<name>@ gives no password and the variable supplies none.
inline constexpr int kExitNoPassword = 255;
