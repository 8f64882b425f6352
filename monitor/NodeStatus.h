// What the node list shows: the records of useron.bbs, one line per node,
// and the call statistics of sysinfo.bbs and lastcall.bbs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/FileObject.h"
#include "runtime/UseronRecord.h"

// Widths of the node list's columns: node, user, city, speed, activity.
inline constexpr int kNodeColumnWidths[] = {5, 29, 18, 6, 15};

// The activity of a record: the name of its code, or its own text.
std::string ActivityText(const UseronRecord& R);
// The five column texts of record RecordNumber (1-based).
std::vector<std::string> NodeLineColumns(const UseronRecord& R, int RecordNumber);

// useron.bbs, held open while the list runs. It is only read: opened for
// reading without denying anyone, so the nodes keep writing their records.
class UseronFile {
 public:
  static constexpr int kRecordSize = int(sizeof(UseronRecord));
  bool Open(const std::string& SystemPath);
  void Close() { File.Close(); }
  // Whole records in the file; a partial record at the end does not count.
  int Count();
  // Record Number (1-based); an empty record when it cannot be read.
  UseronRecord Read(int Number);

 private:
  tFile File;
};

struct CallStatistics {
  int32_t TotalCalls = 0;
  std::string LastCaller;
  int64_t TodaysCalls = 0;
};
inline constexpr int kSysinfoSize = 168;
inline constexpr int kLastcallSize = 118;
// Missing files count as nothing: 0 calls and no name.
CallStatistics ReadCallStatistics(const std::string& SystemPath);
// The three lines of the " Total " box.
std::vector<std::string> StatisticsLines(const CallStatistics& S);
