// telnet.qor read through the data-file name table from a fixture laid out
// at the record's offsets.
#include "server/TelnetRecord.h"

#include <gtest/gtest.h>

#include "server/TelnetGateway.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

void PutLe32(std::string& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + size_t(i)] = char(v >> (8 * i));
}
void PutText(std::string& s, size_t off, const std::string& text) {
  s[off] = char(text.size());
  s.replace(off + 1, text.size(), text);
}

TEST(TelnetRecord, ReadFromItsOffsets) {
  TempDir dir;
  std::string bytes(608, '\0');
  PutLe32(bytes, 0, 40);
  PutLe32(bytes, 4, 2323);
  PutLe32(bytes, 8, 3);
  PutLe32(bytes, 12, 0xDEADBEEF);  // not read
  PutText(bytes, 16, "/bbs/bin");
  PutText(bytes, 272, std::string(255, 'w'));  // a text filling its whole room
  bytes[528] = 'x';
  dir.Write("telnet.qor", bytes);

  TestConfiguration config(dir.Path());
  config.Ra.SystemPath = dir.Path() + "/";
  config.Install();
  TelnetRecord r{};
  ReadTelnetRecord(r);
  EXPECT_EQ(r.MaxSessions.Get(), 40);
  EXPECT_EQ(r.Port.Get(), 2323);
  EXPECT_EQ(r.StartNode.Get(), 3);
  EXPECT_EQ(r.BbsDirectory.Get(), "/bbs/bin");
  EXPECT_EQ(r.WorkDirTemplate.Get(), std::string(255, 'w'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r), sizeof r), bytes);
}

}  // namespace
