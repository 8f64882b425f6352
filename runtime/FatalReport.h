// The fatal-error report: when a program stops on an unrecoverable fault
// (division by zero, a protection fault, memory exhausted ...) the fault is
// reported on the console, appended to "fatal.err" and written as the form
// "bugrep.frm" for the support contact, all in the current directory. The
// report hooks run before it is printed (the console's gives the terminal
// back), and the report
// never waits for a lock that the faulting thread may hold.
//
// The fault address is printed as the offset from the program's load base
// (eight or more hexadecimal digits), which addr2line -e <program> takes
// as it stands.
#pragma once

#include <cstdint>
#include <string>

// Installs the report for every end of the program; a second call does nothing.
void InstallFatalHandler();
// Runs Hook first in every report, before anything is printed: the console
// gives the terminal back through one. A hook must be safe in a fault
// handler. Up to 8 hooks; one added twice runs once.
using FatalReportHook = void (*)();
void AddFatalReportHook(FatalReportHook Hook);
// Appends Line and CR LF to "fatal.err" (created when missing) and logs it
// with "!"; when the file cannot be opened nothing at all happens.
void WriteFatal(const std::string& Line);
// Shows Title as the terminal window's title (when standard output is a
// terminal); the old title comes back at the end of the program.
void SetTaskTitle(const std::string& Title);

// The report itself, for a fault of number Fault at code address Address
// (tests call it without a fault).
void ReportFatal(int Fault, uintptr_t Address);
// The address as the report prints it: the offset inside the program when
// the address lies there, otherwise the address itself.
uintptr_t ReportedAddress(uintptr_t Address);
