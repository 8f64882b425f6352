// An FTN address as it is stored in config.ra, akas.bbs and the message bases:
// four unsigned 16-bit words, 8 bytes, little-endian.
#pragma once

#include "runtime/LittleEndian.h"

struct NetAddress {
  le16 Zone;
  le16 Net;
  le16 Node;
  le16 Point;

  bool operator==(const NetAddress& o) const {
    return Zone == o.Zone && Net == o.Net && Node == o.Node && Point == o.Point;
  }
};
static_assert(sizeof(NetAddress) == 8);
