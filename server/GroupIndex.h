// The group index: nwsgroup.idx, one GroupIndexRecord per messages.qor
// record published as a newsgroup. The server keeps the table it last
// built in memory as well (with each group's name, so a CRC match is
// confirmed by the name), and lookups read that copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/NewsRecords.h"

// Rebuilds nwsgroup.idx from messages.qor: the new index is written beside
// the old one and renamed over it in one step. False with Error ("Unable to
// open ..." / "Unable to create ...") when messages.qor cannot be read or
// the index cannot be written; the old file and table then stay in force.
bool BuildGroupIndex(std::string& Error);
// Area number of the group (letter case ignored), or -1. An empty name, or
// one that only shares its CRC with a group, finds nothing.
int32_t FindGroup(const std::string& Name);
// Forgets the table (tests).
void ClearGroupIndex();
