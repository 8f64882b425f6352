// The BBS character set setting: "charset.qor", a text file found like the
// other data files (current directory, SystemPath, the system directory),
// whose first line names the set (CP437, CP850, CP866 or ISO-8859-1).
// Without the file the BBS set is CP437. qorsetup writes it from a
// [charset] section.
#pragma once

#include <string>

inline constexpr const char* kCharsetSettingFile = "charset.qor";

// Reads the setting and selects the set; after LoadConfiguration, before
// other threads start. Returns an error text for the log when the file
// names no known set (CP437 is then kept), else empty.
std::string LoadBbsCharsetSetting();
