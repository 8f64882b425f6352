// Start-up of every program: the configuration pair, the system directory,
// the data-file name table, FTN addresses and semaphore files.
#include "runtime/Config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "platform/ConsoleOutput.h"
#include "platform/Environment.h"
#include "platform/ExitHandlers.h"
#include "platform/FileSystem.h"
#include "platform/OpenMode.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"

namespace {

ConfigurationPair gPair;
std::map<std::string, std::string> gNameTable;

constexpr const char* kSystemLogEntry = "system log";
// A configuration that cannot be read, missing or damaged, ends the program
// with the code of a fatal error.
constexpr int kExitConfigurationMissing = 255;

// A configuration file shorter than its record: running on would take the
// missing fields for empty ones (no paths, no log, no sysop), so the program
// ends, naming the file. The system log is not known yet; the console is.
[[noreturn]] void ConfigurationDamaged(const std::string& name, int64_t size, int32_t recordSize) {
  std::string out = "\n";
  out += "\xFE " + name + " is damaged: it holds " + std::to_string(size) + " of the " +
         std::to_string(recordSize) + " bytes of its record\n";
  out += "\xFE Unable to load the configuration.\n";
  WriteConsole(out);
  EndProcess(kExitConfigurationMissing);
}

// Reads one configuration file whole into rec; a file that cannot be opened
// ends the program through the file-error report, one that is too short
// through ConfigurationDamaged. Both end with 255: a program that never
// found its configuration did nothing, and must not look as if it had.
void ReadConfigFile(const std::string& name, void* rec, int32_t size) {
  std::unique_ptr<tFile> F;
  int error = OpenFile(F, name, 1, kModeReadDenyWrite, CreateIfMissing::No, FatalOnError::No);
  if (error != 0) FileErrorAbort("Unable to open file.", name, error, kExitConfigurationMissing);
  // Opened deny-write: the size cannot change while it is read.
  int64_t have = F->FileSize();
  ReadRecords(*F, rec, size);
  CloseFile(F);
  if (have < size) ConfigurationDamaged(name, have, size);
}

// An existing file of that name in dir, with the name's letter case as found
// on disk (systems copied from a case-blind file system); empty when none.
std::string ExistingFile(const std::string& dir, const std::string& name) {
  std::string candidate = dir + name;
  if (FileExist(candidate)) return candidate;
  std::string resolved = ResolveNameCase(candidate);
  if (resolved != candidate && FileExist(resolved)) return resolved;
  return {};
}

}  // namespace

ConfigurationPair& Configuration() { return gPair; }
bool ConfigurationLoaded() { return gPair.Ra != nullptr; }
const ConfigRecord& Config() { return *gPair.Ra; }
const QorConfigRecord& QorConfig() { return *gPair.Qor; }

std::string GetSystemDirectory() {
  for (const char* name : {"QORBBS", "RA", "QOR"}) {
    std::string value = GetEnvironment(name);
    if (!value.empty()) return value;
  }
  return {};
}

std::string StripTrailingBackslashes(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && s.back() == '\\') s.pop_back();
  return s;
}

std::string DirectoryPart(const std::string& path) {
  size_t p = path.find_last_of("\\:/");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

bool AllocateConfiguration() {
  // Zero-filled rather than left uninitialised: a short file then leaves
  // empty fields, never stray memory.
  gPair.Ra = new (std::nothrow) ConfigRecord{};
  if (!gPair.Ra) return false;
  gPair.Qor = new (std::nothrow) QorConfigRecord{};
  if (!gPair.Qor) {
    delete gPair.Ra;
    gPair.Ra = nullptr;
    return false;
  }
  return true;
}

void FreeConfiguration() {
  delete gPair.Ra;
  gPair.Ra = nullptr;
  delete gPair.Qor;
  gPair.Qor = nullptr;
}

void AllocateConfigurationOrExit() {
  if (gPair.Ra && gPair.Qor) return;
  gPair.Ra = new (std::nothrow) ConfigRecord{};
  const char* missing = !gPair.Ra ? "6" : nullptr;
  if (!missing) {
    gPair.Qor = new (std::nothrow) QorConfigRecord{};
    if (!gPair.Qor) missing = "8";
  }
  if (missing) {
    std::printf("\nSorry you need at least %sk more memory to run\n", missing);
    std::fflush(stdout);
    EndProcess(255);
  }
}

bool AllocateRecord(void*& P, size_t Size, const std::string& RecordName, const std::string& CallerName) {
  (void)RecordName;
  (void)CallerName;
  P = ::operator new(Size, std::nothrow);
  return P != nullptr;
}

void FreeRecord(void*& P, size_t Size) {
  (void)Size;  // the block knows its size; the argument stays for symmetry with AllocateRecord
  if (!P) return;
  ::operator delete(P);
  P = nullptr;
}

void LoadConfiguration() {
  if (!gPair.Ra && !AllocateConfiguration()) return;
  std::string prefix;
  if (!FileExist("config.ra")) prefix = AddSeparator(GetSystemDirectory());
  std::string ra = prefix + "config.ra";
  std::string qor = prefix + "config.qor";
  if (!prefix.empty()) {
    ra = ResolveNameCase(ra);
    qor = ResolveNameCase(qor);
  }
  ReadConfigFile(ra, gPair.Ra, int32_t(sizeof(ConfigRecord)));
  ReadConfigFile(qor, gPair.Qor, int32_t(sizeof(QorConfigRecord)));
}

std::string MissingConfigurationText() {
  if (FileExist("config.ra")) return {};
  const std::string system = GetSystemDirectory();
  if (!system.empty() && FileExist(AddSeparator(system) + "config.ra")) return {};
  const std::string here = "No config.ra in the current directory (" + GetCurrentDir() + ")";
  if (system.empty()) return here + ", and no system directory: set QORBBS to the BBS system directory";
  return here + " nor in the system directory " + system + " (named by QORBBS, RA or QOR)";
}

void BuildFileNameTable() {
  ConfigRecord& c = *gPair.Ra;
  for (DirectoryField* f : {&c.SystemPath, &c.FileBasePath, &c.MsgBasePath, &c.Directory3152,
                            &c.SemaphorePath, &c.Directory751, &c.Directory934, &c.AttachPath,
                            &c.Directory812, &c.Directory5754}) {
    f->Set(AddSeparator(f->Get()));  // Set cuts to the field's 60 characters
  }
  gNameTable.clear();
  gNameTable[kSystemLogEntry] = gPair.Qor->UtilityLogFileName.Get();
  for (const char* base : {"protocol.ra", "language.ra", "limits.ra", "events.ra", "fgroups.ra",
                           "mgroups.ra", "files.ra", "modem.ra", "telnet.qor", "akas.bbs", "page.ra",
                           "pagestat.ra", "messages.ra"}) {
    gNameTable[base] = LocateDataFile(base);
  }
  gNameTable["taglist.ra"] = "taglist.ra";
  gNameTable["lastcall.bbs"] = c.SystemPath.Get() + "lastcall.bbs";
  gNameTable["sysinfo.bbs"] = c.SystemPath.Get() + "sysinfo.bbs";
  for (const char* base : {"timelog.bbs", "messages.qor", "nwserver.qor", "files.qor"}) {
    gNameTable[base] = LocateDataFile(base);
  }
}

std::string LocateDataFile(const std::string& baseName) {
  std::string n = LowerCase437(baseName);
  std::string found = ExistingFile(AddSeparator(GetCurrentDir()), n);
  if (found.empty() && ConfigurationLoaded()) found = ExistingFile(Config().SystemPath.Get(), n);
  if (found.empty()) {
    std::string sys = GetSystemDirectory();
    if (!sys.empty()) found = ExistingFile(AddSeparator(sys), n);
  }
  return found.empty() ? n : found;
}

const std::string& DataFileName(const std::string& baseName) {
  static const std::string kNone;
  auto it = gNameTable.find(baseName);
  return it == gNameTable.end() ? kNone : it->second;
}

void GetAddress(int index, NetAddress& addr) {
  addr = NetAddress{};
  if (index < 0) return;
  if (index <= 9) {
    addr = Config().Address[index];
    return;
  }
  std::unique_ptr<tFile> F;
  if (OpenFile(F, DataFileName("akas.bbs"), int32_t(sizeof(NetAddress)), kModeReadShared,
               CreateIfMissing::No, FatalOnError::No) == 0) {
    SeekRecord(*F, index - 10);
    ReadRecords(*F, &addr, 1);
  }
  CloseFile(F);
}

std::string SemaphoreDirectory() {
  std::string path = Config().SemaphorePath.Get();
  if (!path.empty() && FileExist(path)) return path;
  return Config().SystemPath.Get();
}

bool SemaphoreExists(const std::string& name) { return FileExist(SemaphoreDirectory() + name); }

void CreateSemaphore(const std::string& name) {
  tFile F;
  F.Assign(SemaphoreDirectory() + name);
  F.FileMode = kModeReadWriteShared;
  F.Create(1);
  F.Close();
}

void RemoveSemaphore(const std::string& name) { RemoveFile(SemaphoreDirectory() + name); }
