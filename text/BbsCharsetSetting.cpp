/*
 * Trims the setting file's first line and tries it as a character set name, falling back to CP437
 * with an error text when it is refused.
 */
#include "text/BbsCharsetSetting.h"

#include <fstream>

#include "runtime/Config.h"
#include "text/Charset.h"

std::string LoadBbsCharsetSetting() {
  std::ifstream in(LocateDataFile(kCharsetSettingFile), std::ios::binary);
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
  // A blank line counts as no setting and leaves the selection alone.
  if (line.empty() || SelectBbsCharset(line)) return {};
  SelectBbsCharset("CP437");
  return std::string(kCharsetSettingFile) + " names the character set \"" + line +
         "\", which the BBS cannot keep its text in; CP437 is used";
}
