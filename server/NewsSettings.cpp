/*
 * Holds one settings record for the whole process behind a mutex and hands out copies of it.
 * Loading fills a local record first and replaces the shared one only after a complete read, so
 * other threads see either the old settings or the new ones.
 */
#include "server/NewsSettings.h"

#include <cstring>
#include <mutex>

#include "runtime/Config.h"
#include "runtime/FileLayers.h"

namespace {
std::mutex gSettingsLock;
ServerRecord& Current() {
  static ServerRecord record{};
  return record;
}
}  // namespace

bool LoadServerSettings(std::string& Error) {
  const std::string name = DataFileName("nwserver.qor").empty() ? LocateDataFile("nwserver.qor")
                                                                 : DataFileName("nwserver.qor");
  std::unique_ptr<tFile> F;
  int code = OpenFile(F, name, 1, kModeReadShared, CreateIfMissing::No, FatalOnError::No);
  ServerRecord record{};
  int32_t got = 0;
  if (code == 0) got = F->BlockRead(&record, int32_t(sizeof record));
  CloseFile(F);
  // A file that opens but yields fewer than 289 bytes is reported with code 100, as no open error
  // exists to report.
  if (code != 0 || got != int32_t(sizeof record)) {
    Error = "Unable to open " + name + "(#" + std::to_string(code != 0 ? code : 100) + ")";
    return false;
  }
  SetNewsServerSettings(record);
  return true;
}

ServerRecord NewsServerSettings() {
  std::lock_guard<std::mutex> hold(gSettingsLock);
  return Current();
}

void SetNewsServerSettings(const ServerRecord& Record) {
  std::lock_guard<std::mutex> hold(gSettingsLock);
  Current() = Record;
}

// Works on a fresh copy of the settings, so two calls can straddle a reload. With flags 0x0A, bit
// 3 gives 0x0A >> 3 = 1, true, and bit 2 gives 2 & 1 = 0, false.
bool ServerFlag(int Bit) { return (NewsServerSettings().ServerFlags.Get() >> Bit) & 1u; }

std::string NewsMailDomain() { return NewsServerSettings().MailDomain.Get(); }

std::string GroupIndexPath() { return AddSeparator(Config().SystemPath.Get()) + "nwsgroup.idx"; }
std::string GroupStatsPath() { return AddSeparator(Config().SystemPath.Get()) + "nwsgroup.sta"; }

std::string NewsServerBanner() {
  std::string banner;
  AppendNewsServerBanner(banner);
  return banner;
}

void AppendNewsServerBanner(std::string& Out) {
  Out += "QorBBS news server running at ";
  Out += Config().SystemName.View();
}
