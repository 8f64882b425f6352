// What the process list shows as this program's arguments. Other users read
// them (/proc/<pid>/cmdline, ps), so a secret given on the command line is
// replaced there as the first thing the program does.
#pragma once

#include <string>
#include <vector>

// Shows shown (the program name first) in place of the arguments argv holds,
// as one line with blanks between them, the way ps prints a list. A longer
// text takes room from the environment strings that follow the arguments,
// which are copied away first; a text that finds no room is cut. The strings
// argv points to are overwritten: copy what is still needed before. False
// (and nothing changed) when the arguments are not the one block of memory
// the system gave the program.
bool ShowProcessArguments(int argc, char** argv, const std::vector<std::string>& shown);
