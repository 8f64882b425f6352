// The protocol trace of qormail: when the environment variable QORMAIL_TRACE
// names a file, every line exchanged with the POP3 and SMTP servers is
// appended to it ("HH:II:SS pop3 HOST > USER bbs"). Secrets never reach it:
// the clients send them with a masked debug text (PASS ****, AUTH data),
// which is what the trace writes. The file holds private mail, so it is
// made readable by its owner only and never opened through a symbolic link.
#pragma once

#include <string>

class tTcpClient;

inline constexpr const char* kTraceVariable = "QORMAIL_TRACE";

// Hooks Client's dialogue into the trace file, when one is asked for;
// Protocol and Host name the server in each trace line.
void TraceDialogue(tTcpClient& Client, const std::string& Protocol, const std::string& Host);
