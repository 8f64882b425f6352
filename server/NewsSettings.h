// The news server's settings (nwserver.qor) and the paths of its own files
// in the system directory. Read at the start of the news service and again
// on the operator's reload; every session reads them through Settings(), so
// a reload applies to later actions.
#pragma once

#include <string>

#include "server/NewsRecords.h"

// Reads nwserver.qor (through the data-file name table). False with Error
// when it is missing or short; the settings in force stay as they were.
bool LoadServerSettings(std::string& Error);
// The settings in force (zero before the first load).
ServerRecord NewsServerSettings();
// Replaces the settings in force (tests, and LoadServerSettings).
void SetNewsServerSettings(const ServerRecord& Record);
bool ServerFlag(int Bit);
std::string NewsMailDomain();

// The system directory's nwsgroup.idx and nwsgroup.sta.
std::string GroupIndexPath();
std::string GroupStatsPath();

// The host part of identifiers that the server makes up.
inline constexpr const char* kIdentifierHost = "newsserver.qorbbs";
// "QorBBS news server running at <SystemName>".
std::string NewsServerBanner();
void AppendNewsServerBanner(std::string& Out);  // the same, appended
