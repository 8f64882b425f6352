// The node's shared files.
#include "tools/standin-node/NodeFiles.h"

#include <memory>

#include "platform/DirectorySearch.h"
#include "platform/FileSystem.h"
#include "runtime/FileLayers.h"

// Handles the files through which the node and the rest of the BBS talk to each other. Write and
// Clear both go through Update, which reads the node's record, lets a function change it and
// writes it back, so fields that the function leaves alone survive. TakeNodeMessage and
// TakeForceDown look for files addressed to the node and remove what they take. Directories are
// joined to file names as they are, so they must end in a separator.
bool NodeStatusFile::Update(void (*change)(UseronRecord&, const NodeStatusFile&)) {
  tFile F;
  F.Assign(Path);
  F.FileMode = kModeReadWriteShared;
  // Many nodes start at once: the file is made without ever emptying one
  // that another node has just made and written.
  if (!F.Open(sizeof(UseronRecord))) {
    tFile maker;
    maker.Assign(Path);
    maker.FileMode = kModeReadWriteShared;
    maker.CreateNew(sizeof(UseronRecord));
    maker.Close();
    // The result of CreateNew is not looked at, since another node may have made the file first;
    // the second Open decides.
    F.SetError(0);
    if (!F.Open(sizeof(UseronRecord))) return false;
  }
  UseronRecord r{};
  F.Seek(Node - 1);
  // A file too short for this node leaves the record zero. A failed read sets it back to zero, so
  // no half-read fields are written out.
  if (F.FileSize() >= Node && F.BlockRead(&r, 1) != 1) r = UseronRecord{};
  change(r, *this);
  F.SetError(0);
  // The read has moved the position, so the record's place is set again.
  F.Seek(Node - 1);
  bool ok = F.BlockWrite(&r, 1) == 1;
  F.Close();
  return ok;
}

bool NodeStatusFile::Write(const std::string& name, const std::string& city, uint16_t baud) {
  // Update takes a plain function pointer, whose lambda can capture nothing; the values reach it
  // through these members.
  NameText = name;
  CityText = city;
  BaudValue = baud;
  return Update([](UseronRecord& r, const NodeStatusFile& f) {
    r.Name = f.NameText;
    r.City = f.CityText;
    // Line is a single byte, so node 300 gets 0 there and its full number only in NodeNumber.
    r.Line = f.Node <= 255 ? uint8_t(f.Node) : 0;
    r.NodeNumber = f.Node;
    r.Status = kActivityBrowsing;
    r.StatDesc = std::string();
    r.Baud = f.BaudValue;
  });
}

bool NodeStatusFile::Clear() {
  return Update([](UseronRecord& r, const NodeStatusFile&) { EmptyUseronRecord(r); });
}

bool TakeNodeMessage(const std::string& semDir, int node, std::vector<std::string>& lines) {
  std::string name = semDir + "node" + std::to_string(node) + ".ra";
  if (!FileExist(name)) return false;
  // Denying writers keeps a monitor from appending between our read and the
  // removal; its open is refused and retried.
  tFile F;
  F.Assign(name);
  F.FileMode = kAccessRead | kShareDenyWrite;
  if (!F.Open(1)) return false;
  std::string text;
  char buf[4096];
  for (int32_t got; (got = F.BlockRead(buf, sizeof buf)) > 0;) text.append(buf, size_t(got));
  F.Erase();
  const std::string endMark = std::string(1, '\x0b') + "]258";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line feed still counts; at then lies past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Without this, an end mark followed by CR LF would not match endMark.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line != endMark) lines.push_back(line);
  }
  // The empty line before each end mark only separates messages.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return true;
}

int TakeForceDown(const std::string& semDir, int node) {
  DirectorySearch search;
  SearchEntry e;
  // The dot belongs to the prefix, so node 1 does not take a file meant for node 12.
  const std::string prefix = "raxit" + std::to_string(node) + ".";
  for (int rc = search.First(semDir + prefix + "*", kAttrArchive | kAttrReadOnly, e); rc == 0; rc = search.Next(e)) {
    std::string level = e.Name.substr(prefix.size());
    // One to three digits are all that reach stoi, so it cannot throw. Values from 256 to 999 are
    // passed over below, and their files stay.
    if (level.empty() || level.size() > 3 || level.find_first_not_of("0123456789") != std::string::npos) continue;
    int value = std::stoi(level);
    if (value > 255) continue;
    RemoveFile(semDir + e.Name);
    // Only the first fitting request is taken; others wait for the next call.
    return value;
  }
  return -1;
}
