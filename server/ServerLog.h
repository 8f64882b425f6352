// Log lines of qorserv: every line goes to the system log; without a
// terminal it is also written to standard output as a plain line, so that a
// service manager's journal shows what the status screen would.
#pragma once

#include <string>

// Set (to "yes" or a facility: daemon, user, local0 .. local7), it sends the
// log and status lines to syslog too, "!" lines as warnings.
inline constexpr const char* kSyslogVariable = "QORSERV_SYSLOG";

void ServerLog(char Type, const std::string& Message);
// A status line for the operator without a terminal (nothing on a terminal).
void ServerStatusLine(const std::string& Text);
