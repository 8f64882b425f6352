// The message areas published as newsgroups, read from messages.ra and
// messages.qor in step: what LIST shows and what the commands that look
// through every group (NEWNEWS, a Message-ID in any group, whether POST can
// succeed) go through.
#pragma once

#include <vector>

#include "msgbase/MessageAreas.h"

struct PublishedArea {
  MessageAreaRecord Area;
  MessageAreaExtRecord Ext;
};
// The published areas with a name, a newsgroup and an area number, in file
// order. Empty when either file cannot be read.
std::vector<PublishedArea> ReadPublishedAreas();
