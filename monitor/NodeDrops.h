// The files the monitor drops into the semaphore directory for a node:
// "node<N>.ra", a message the node shows its caller, and "raxit<N>.<E>",
// which asks the node to end with errorlevel E. The node picks them up.
#pragma once

#include <string>
#include <vector>

// The bytes appended for one message: every line, an empty line and the
// end mark (byte 11 and "]258"), each ended by CR LF.
std::string NodeMessageText(const std::vector<std::string>& Lines);
// Appends the message to Directory + "node<N>.ra" in one write, so that a
// node reading the file meets whole messages only; an earlier message still
// waiting stays in front. While the node holds the file (it denies writers
// as it reads) the open is retried. 0 or the error number.
int AppendNodeMessage(const std::string& Directory, int Node, const std::vector<std::string>& Lines);
// Creates the empty Directory + "raxit<N>.<Errorlevel>", replacing a file of
// that name; the new file is never made through a symbolic link. Errorlevel
// is digits only (else error 87, nothing made). 0 or the error number.
int RequestForceDown(const std::string& Directory, int Node, const std::string& Errorlevel);
