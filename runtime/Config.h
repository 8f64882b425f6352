// The configuration pair (config.ra and config.qor, loaded once at start-up
// and read-only afterwards), the data-file name table, the FTN address list,
// semaphore files and the path helpers every program uses.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/ConfigRecords.h"
#include "runtime/NetAddress.h"
#include "runtime/PathSeparator.h"

// The process-wide configuration pair; both empty until LoadConfiguration.
struct ConfigurationPair {
  ConfigRecord* Ra = nullptr;       // config.ra, 6331 bytes
  QorConfigRecord* Qor = nullptr;   // config.qor, 8947 bytes
};
ConfigurationPair& Configuration();
bool ConfigurationLoaded();  // the first slot is filled
const ConfigRecord& Config();
const QorConfigRecord& QorConfig();

std::string GetSystemDirectory();  // QORBBS, RA, QOR (names without regard to case)
std::string StripTrailingBackslashes(const std::string& path);
std::string DirectoryPart(const std::string& path);

// Reserves both records (step of every program's start-up); false when no memory.
bool AllocateConfiguration();
// Releases both records; the configuration then counts as not loaded.
void FreeConfiguration();
// Start-up of qorserv and qormon: reserves both records or prints
// "Sorry you need at least 6k more memory to run" (8k for config.qor) and
// ends with exit code 255.
void AllocateConfigurationOrExit();

// A block of Size bytes for a record; false (and P empty) when there is no
// memory. The names only label diagnostics.
bool AllocateRecord(void*& P, size_t Size, const std::string& RecordName, const std::string& CallerName);
// Releases a block of AllocateRecord and empties P; nothing when P is empty.
void FreeRecord(void*& P, size_t Size);
void LoadConfiguration();
// Empty when config.ra is where LoadConfiguration looks for it (the current
// directory, then the system directory); otherwise a sentence naming both
// places and QORBBS, for the operator.
std::string MissingConfigurationText();
void BuildFileNameTable();
std::string LocateDataFile(const std::string& baseName);
// Full name of a data file from the table, by base name ("messages.ra",
// "users.bbs" is not in it); the system log is known as "system log".
const std::string& DataFileName(const std::string& baseName);

void GetAddress(int index, NetAddress& addr);

std::string SemaphoreDirectory();
bool SemaphoreExists(const std::string& name);
void CreateSemaphore(const std::string& name);
void RemoveSemaphore(const std::string& name);
// A semaphore that tells a live holder from a dead one: runtime/HeldSemaphore.h.

// The node number of the running process: 1 in every program of the suite.
constexpr int kNodeNumber = 1;
