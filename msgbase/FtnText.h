// FTN text conventions shared by all message-base formats: addresses as text
// (zone:net/node.point), the MSGID kludge with its serial, and small text
// helpers of the message code.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/NetAddress.h"

// zone:net/node, then "." and the point only when the point is not 0.
std::string AddressToText(const NetAddress& addr);

// Parses a full or partial address; missing zone, net and node come from
// Default, a missing point is 0. Anything from an at sign on is ignored.
// False when a zone, net or node is present but not a number (that field of
// Addr keeps the value it had).
bool TextToAddress(const std::string& text, const NetAddress& Default, NetAddress& Addr);

// What the address parser expects next.
enum NextType { nNet, nNode, nPoint };

// Partial address typed by a person, applied over the current values ("1"
// over 2:280/5 is 2:280/1, "281/3" is 2:281/3); Text is rewritten in normal form.
void ParseAddress(std::string& Text, uint16_t& Zone, uint16_t& Net, uint16_t& Node, uint16_t& Point);
void ParseAddress(std::string& Text, NetAddress& addr);

// The next MSGID serial: never handed out before on this system, by this or
// any other process, and rising within a process (MsgIdSerial.cpp). Safe to
// call from several threads.
uint32_t NextMsgIdSerial();

// The complete MSGID kludge line: character 1, "MSGID: ", the address, a
// space and the serial as 8 lower-case hexadecimal digits.
std::string MakeMsgIdLine(const NetAddress& Orig);

// 4 or 8 upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
std::string HexLong(uint32_t value);
