/*
 * Loads both record files whole and pairs them by position: record i of one belongs to record i of
 * the other.
 */
#include "server/PublishedAreas.h"

#include <cstring>
#include <string>

#include "server/NewsFiles.h"
#include "runtime/Config.h"

std::vector<PublishedArea> ReadPublishedAreas() {
  std::vector<PublishedArea> areas;
  std::string ra, qor;
  int error = 0;
  if (!ReadFileBytes(DataFileName("messages.ra"), ra, error) || !ReadFileBytes(DataFileName("messages.qor"), qor, error))
    return areas;
  PublishedArea p;
  // Stops at the shorter file and ignores a cut-off last record: 2.5 records in one and 3 in the
  // other give two pairs.
  for (size_t i = 0; (i + 1) * sizeof p.Area <= ra.size() && (i + 1) * sizeof p.Ext <= qor.size(); ++i) {
    std::memcpy(&p.Area, ra.data() + i * sizeof p.Area, sizeof p.Area);
    std::memcpy(&p.Ext, qor.data() + i * sizeof p.Ext, sizeof p.Ext);
    if (!ReadBit(p.Ext.ExtAttribute, kExtAttrNewsGroup) || p.Area.Name.Get().empty() ||
        p.Ext.NewsGroup.Get().empty() || p.Area.AreaNum.Get() == 0)
      continue;
    areas.push_back(p);
  }
  return areas;
}
