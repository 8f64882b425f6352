// Reading useron.bbs and the call statistics.
#include "monitor/NodeStatus.h"

#include <cstring>

#include "runtime/LittleEndian.h"

namespace {

// Turns the board's binary files into text for the node list and the " Total " box. UseronFile
// stays open and fetches one record per call, which NodeLineColumns makes into fixed-width
// columns; the statistics files are opened anew for each reading. Failed reads end as empty
// records or zero values, not as errors for the caller. The table is indexed by the status code,
// so its order must not change.
const char* const kActivityNames[] = {"Browsing", "Up/downloading", "Read/Writing msgs", "Door",
                                      "Chatting", "Questionnaire", "IRC", "Newuser logon"};

// Cuts or pads to exactly Width characters: at 15, "Read/Writing msgs" becomes "Read/Writing ms".
std::string Fit(const std::string& Text, int Width) {
  std::string s = Text.substr(0, size_t(Width));
  s.resize(size_t(Width), ' ');
  return s;
}

}  // namespace

std::string ActivityText(const UseronRecord& R) {
  // Codes 0 to 7 have names; from 8 upwards the record's own text is shown.
  if (R.Status < std::size(kActivityNames)) return kActivityNames[R.Status];
  return R.StatDesc.Get();
}

std::vector<std::string> NodeLineColumns(const UseronRecord& R, int RecordNumber) {
  const int32_t node = UseronNodeNumber(R);
  std::vector<std::string> texts;
  // Either sign is enough: a record that still carries a name but has node number 0 is shown as
  // inactive, under its record number.
  if (R.Name.Get().empty() || node == 0) {
    texts = {std::to_string(RecordNumber), "(Inactive)", "", "", ""};
  } else {
    texts = {std::to_string(node), R.Name.Get(), R.City.Get(), std::to_string(R.Baud.Get()), ActivityText(R)};
  }
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = Fit(texts[i], kNodeColumnWidths[i]);
  return texts;
}

bool UseronFile::Open(const std::string& SystemPath) {
  File.Assign(SystemPath + "useron.bbs");
  File.FileMode = kModeReadShared;
  return File.Open(kRecordSize);
}

int UseronFile::Count() { return File.IsOpen ? int(File.FileSize()) : 0; }

UseronRecord UseronFile::Read(int Number) {
  UseronRecord r{};
  if (!File.IsOpen || Number < 1) return r;
  File.Seek(Number - 1);
  // A failed read may have left part of a record in r, so it is emptied again. The error is then
  // cleared, so that it does not linger in the file object for the next call.
  if (File.BlockRead(&r, 1) != 1) r = UseronRecord{};
  File.Error = 0;
  return r;
}

CallStatistics ReadCallStatistics(const std::string& SystemPath) {
  CallStatistics s;
  tFile sysinfo;
  sysinfo.Assign(SystemPath + "sysinfo.bbs");
  sysinfo.FileMode = kModeReadShared;
  if (sysinfo.Open(kSysinfoSize)) {
    struct {
      sle32 TotalCalls;
      PString<35> LastCaller;
      // Fills the record to its full size: 4 bytes of total, 36 of name (length byte and 35
      // characters) and 128 unused make 168.
      uint8_t Rest[kSysinfoSize - 4 - 36];
    } record;
    static_assert(sizeof record == kSysinfoSize);
    if (sysinfo.BlockRead(&record, 1) == 1) {
      s.TotalCalls = record.TotalCalls.Get();
      s.LastCaller = record.LastCaller.Get();
    }
  }
  tFile lastcall;
  lastcall.Assign(SystemPath + "lastcall.bbs");
  lastcall.FileMode = kModeReadShared;
  // Only the number of whole 118-byte records matters, so no record is read.
  if (lastcall.Open(kLastcallSize)) s.TodaysCalls = lastcall.FileSize();
  return s;
}

std::vector<std::string> StatisticsLines(const CallStatistics& S) {
  return {"Total calls   : " + std::to_string(S.TotalCalls), "Last caller   : " + S.LastCaller,
          "Todays calls  : " + std::to_string(S.TodaysCalls)};
}
