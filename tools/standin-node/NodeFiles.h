// The files a node shares with the rest of the BBS: its record in
// useron.bbs, written at start and emptied at the end, and the files the
// monitor drops into the semaphore directory for it: "node<N>.ra" (a
// message, taken whole and removed) and "raxit<N>.<E>" (end with errorlevel E).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/UseronRecord.h"

// This node's record of useron.bbs in directory (with its final separator).
class NodeStatusFile {
 public:
  NodeStatusFile(const std::string& directory, int node) : Path(directory + "useron.bbs"), Node(node) {}
  // Fills the record for a caller; the fields the node does not know stay as they were.
  bool Write(const std::string& name, const std::string& city, uint16_t baud);
  // Empties the record: the node is free.
  bool Clear();
  const std::string& FileName() const { return Path; }

 private:
  bool Update(void (*change)(UseronRecord&, const NodeStatusFile&));
  std::string Path;
  int Node;
  std::string NameText, CityText;
  uint16_t BaudValue = 0;
};

// The message waiting for node in semDir: its lines up to the end mark (a
// line of byte 11 and "]258"), several messages one after the other; the
// file is removed. False when no message waits.
bool TakeNodeMessage(const std::string& semDir, int node, std::vector<std::string>& lines);
// The errorlevel (0 to 255) of a force-down request waiting for node in
// semDir, whose file is removed; -1 when there is none.
int TakeForceDown(const std::string& semDir, int node);
