// useron.bbs: the status of every BBS node, in the system directory, one
// record of 214 bytes per node, record k (counted from 1) for node k. Each
// node program writes its own record while it runs and empties it when it
// ends; the monitor only reads the file. Little-endian and packed; the gaps
// hold fields the suite neither reads nor writes and are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/LittleEndian.h"

struct UseronRecord {
  PString<35> Name;          // 0: user on the node; empty when the node is free
  uint8_t Gap36[36];         // 36
  uint8_t Line;              // 72: node number 1 to 255; 0 when NodeNumber holds it
  uint8_t Gap73[2];          // 73
  PString<25> City;          // 75: the user's city
  uint8_t Status;            // 101: activity code (kActivity*)
  uint8_t Gap102;            // 102
  PString<10> StatDesc;      // 103: activity text, shown for codes outside the table
  uint8_t Gap114[90];        // 114
  le16 Baud;                 // 204: connection speed
  sle32 NodeNumber;          // 206: node number when Line is 0
  uint8_t Gap210[4];         // 210
};
static_assert(sizeof(UseronRecord) == 214);
static_assert(offsetof(UseronRecord, Line) == 72);
static_assert(offsetof(UseronRecord, City) == 75);
static_assert(offsetof(UseronRecord, Status) == 101);
static_assert(offsetof(UseronRecord, StatDesc) == 103);
static_assert(offsetof(UseronRecord, Baud) == 204);
static_assert(offsetof(UseronRecord, NodeNumber) == 206);

// Activity codes of UseronRecord::Status that have a name of their own.
constexpr uint8_t kActivityBrowsing = 0;
constexpr uint8_t kActivityTransfer = 1;
constexpr uint8_t kActivityMessages = 2;
constexpr uint8_t kActivityDoor = 3;
constexpr uint8_t kActivityChatting = 4;
constexpr uint8_t kActivityQuestionnaire = 5;
constexpr uint8_t kActivityIrc = 6;
constexpr uint8_t kActivityNewUser = 7;

// Empties r as a node does at the end of its call: the node is free.
inline void EmptyUseronRecord(UseronRecord& r) {
  r.Name = std::string();
  r.City = std::string();
  r.Line = 0;
  r.NodeNumber = 0;
  r.Status = 0;
  r.StatDesc = std::string();
  r.Baud = 0;
}

// The node number a record stands for: the byte field, else the 32-bit one.
inline int32_t UseronNodeNumber(const UseronRecord& r) { return r.Line != 0 ? r.Line : r.NodeNumber.Get(); }
