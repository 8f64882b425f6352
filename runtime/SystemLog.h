// The shared system log of the BBS: one whole line per event, appended by the
// suite's programs and by the BBS nodes at once. ">" marks events, "!" errors
// and refusals; an empty message starts a new section.
#pragma once

#include <string>

void LogEntry(char typeChar, const std::string& message);
// The same, for the fatal-error report: when another thread holds the log
// (perhaps the one that faulted) the line is dropped instead of waited for.
void TryLogEntry(char typeChar, const std::string& message);
