/*
 * Keeps read, write and denial counters per group as fixed-size records in one file, and renders
 * them as a text table. Record 0 is a header with the date and time the file was started; group
 * records follow it. The three counting calls meet in Count, which updates a record at its
 * remembered offset, or falls back to GetGroupStats and PutGroupStats and then remembers the
 * place. Those two take no lock themselves, so Count can call them while it holds the
 * non-recursive gStatsLock.
 */
#include "server/GroupStats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "server/NewsFiles.h"
#include "server/NewsRecords.h"
#include "server/NewsSettings.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "runtime/PathSeparator.h"
#include "text/TextTrim.h"

namespace {

std::mutex gStatsLock;

// A short read counts as failure, so a torn record at the end of the file stops a scan just as the
// end itself does.
bool ReadAt(int Fd, GroupStatRecord& R, off_t At) {
  return ::pread(Fd, &R, sizeof R, At) == ssize_t(sizeof R);
}
bool WriteAt(int Fd, const GroupStatRecord& R, off_t At) {
  return ::pwrite(Fd, &R, sizeof R, At) == ssize_t(sizeof R);
}

// The form in which names are compared: trimmed, upper-cased, as long as the record holds.
std::string StatKey(const std::string& Name) {
  // The cut can leave a blank at the end: 99 letters, a blank and more text are cut to 100
  // characters and trimmed again to 99. Without the second trim the key would differ from the one
  // made of the stored name.
  return UpperCase437(TrimBlanksAndTabs(TrimBlanksAndTabs(Name).substr(0, kStatNameLength)));
}

// The counters file of this process, held open between counts with the
// place of each group's record: no other process writes it, so a count is
// one read and one write of its record.
struct OpenCounters {
  std::string Path;
  int Fd = -1;
  std::map<std::string, off_t> Places;  // StatKey to record offset
  ~OpenCounters() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Field picks the counter to raise, so one function serves all three. The lock is held to the end,
// because the static descriptor, the offsets and the record are all shared between sessions.
void Count(const std::string& Name, int32_t GroupCounts::*Field, int32_t More = 1) {
  std::lock_guard<std::mutex> hold(gStatsLock);
  static OpenCounters held;
  const std::string path = GroupStatsPath();
  // Descriptor and offsets belong to one path, so both are dropped when GroupStatsPath gives
  // another. After a failed open Fd stays negative, and the next count tries again.
  if (held.Fd < 0 || held.Path != path) {
    if (held.Fd >= 0) ::close(held.Fd);
    held.Places.clear();
    held.Path = path;
    held.Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (held.Fd < 0) return;  // counts are lost without a message
  }
  const std::string key = StatKey(Name);
  GroupStatRecord r{};
  auto place = held.Places.find(key);
  // The offset is only a hint: the record there must still carry this group's name, or another
  // group's counters would be raised. A mismatch or a short read goes on to the full scan below.
  if (place != held.Places.end() && ReadAt(held.Fd, r, place->second) && StatKey(r.StatName.Get()) == key) {
    GroupCounts c{r.ReadCount.Get(), r.WriteCount.Get(), r.DenyCount.Get()};
    c.*Field += More;
    r.ReadCount = c.Read;
    r.WriteCount = c.Write;
    r.DenyCount = c.Deny;
    r.StatDate = TodayText();
    WriteAt(held.Fd, r, place->second);
    return;
  }
  // Not known yet (or moved): the whole path through the file, then its place is kept.
  GroupCounts c = GetGroupStats(path, Name);
  c.*Field += More;
  PutGroupStats(path, Name, c);
  GroupStatRecord scan;
  // Starts one record in, past the header. PutGroupStats also works on the first match after the
  // header, so the offset kept here is that of the record it wrote.
  for (off_t at = off_t(sizeof scan); ReadAt(held.Fd, scan, at); at += off_t(sizeof scan))
    if (StatKey(scan.StatName.Get()) == key) {
      held.Places[key] = at;
      break;
    }
}

// Exactly Width characters, cut or padded with blanks, so the columns after it stay aligned.
std::string Column(const std::string& Text, size_t Width) {
  std::string s = Text.substr(0, Width);
  s.resize(Width, ' ');
  return s;
}

std::string Row(const std::string& Name, const std::string& R, const std::string& W, const std::string& D) {
  return Column(Name, 50) + Column(R, 5) + "  " + Column(W, 5) + "  " + Column(D, 5) + "\r\n";
}

}  // namespace

GroupCounts GetGroupStats(const std::string& Path, const std::string& Name) {
  GroupCounts c;
  // Opened without O_CREAT: asking for the counters of a missing file leaves it missing and gives
  // zeros.
  FileDescriptor f(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.Fd < 0) return c;
  const std::string key = StatKey(Name);
  GroupStatRecord r;
  for (off_t at = 0; ReadAt(f.Fd, r, at); at += off_t(sizeof r)) {
    if (StatKey(r.StatName.Get()) == key) {
      c.Read = r.ReadCount.Get();
      c.Write = r.WriteCount.Get();
      c.Deny = r.DenyCount.Get();
      break;
    }
  }
  return c;
}

void PutGroupStats(const std::string& Path, const std::string& Name, const GroupCounts& Counts) {
  FileDescriptor f(::open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (f.Fd < 0) return;
  GroupStatRecord r{};
  // No whole record 0 means a new or empty file. The header must be written first, with the time
  // of day in the name field and the date beside it, since the report prints both as its start
  // date and the group scan below skips this place.
  if (!ReadAt(f.Fd, r, 0)) {
    r = GroupStatRecord{};
    r.StatName = NowText(WithSeconds::No, WithHundredths::No);
    r.StatDate = TodayText();
    if (!WriteAt(f.Fd, r, 0)) return;
  }
  const std::string key = StatKey(Name);
  off_t at = off_t(sizeof r);
  for (; ReadAt(f.Fd, r, at); at += off_t(sizeof r)) {
    if (StatKey(r.StatName.Get()) != key) continue;
    r.ReadCount = Counts.Read;
    r.WriteCount = Counts.Write;
    r.DenyCount = Counts.Deny;
    r.StatDate = TodayText();
    WriteAt(f.Fd, r, at);
    return;
  }
  // No record matched, and at now stands where the first read failed. The record is cleared first,
  // as r still holds what the scan last read.
  r = GroupStatRecord{};
  // Stored in the letter case of the caller; StatKey evens out the case at each comparison.
  r.StatName = TrimBlanksAndTabs(Name).substr(0, kStatNameLength);
  r.ReadCount = Counts.Read;
  r.WriteCount = Counts.Write;
  r.DenyCount = Counts.Deny;
  r.StatDate = TodayText();
  // Appended at a whole record's place, so a torn tail is overwritten.
  WriteAt(f.Fd, r, at);
}

void CountReads(const std::string& Name, int32_t Reads) {
  // A batch without reads neither touches the file nor creates a record for the group.
  if (Reads > 0) Count(Name, &GroupCounts::Read, Reads);
}
void CountWrite(const std::string& Name) { Count(Name, &GroupCounts::Write); }
void CountDeny(const std::string& Name) { Count(Name, &GroupCounts::Deny); }

bool WriteStatisticsReport(const std::string& Directory, void (*Show)(const std::string& Line)) {
  Show("QorBBS/OS2 NNTP SERVER v0.10.rc1");
  Show("Creating newsgroup statistics file (nwsstat.txt)");
  const std::string dir = AddSeparator(Directory);
  FileDescriptor in(::open((dir + "nwsgroup.sta").c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Fd < 0) {
    Show("Unable to open: nwsgroup.sta");
    return false;
  }
  GroupStatRecord header{};
  ReadAt(in.Fd, header, 0);
  const std::string rule(79, '-');
  std::string text = "QorBBS NEWSSRV Statistics file.\r\n\r\n\r\n";
  text += "Start date: " + header.StatDate.Get() + " " + header.StatName.Get() + "\r\n";
  text += "End date  : " + TodayText() + " " + NowText(WithSeconds::No, WithHundredths::No) + "\r\n\r\n\r\n";
  text += Row("Group name", "Read#", "Write#", "Deny#") + rule + "\r\n";
  GroupCounts total;
  GroupStatRecord r;
  // The header is no group, so rows and totals begin with the second record.
  for (off_t at = off_t(sizeof r); ReadAt(in.Fd, r, at); at += off_t(sizeof r)) {
    text += Row(r.StatName.Get(), std::to_string(r.ReadCount.Get()), std::to_string(r.WriteCount.Get()),
                std::to_string(r.DenyCount.Get()));
    total.Read += r.ReadCount.Get();
    total.Write += r.WriteCount.Get();
    total.Deny += r.DenyCount.Get();
  }
  text += rule + "\r\n";
  text += Row("Totals", std::to_string(total.Read), std::to_string(total.Write), std::to_string(total.Deny));
  const std::string out = dir + "nwsstat.txt";
  // The report is built under a second name and renamed over the old one, so a reader finds either
  // the old or the new report in full. A leftover from a broken run is removed first, because
  // O_EXCL would refuse to open it.
  const std::string temp = out + ".new";
  ::unlink(temp.c_str());
  FileDescriptor f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  // A short write fails like an error; the unfinished file is removed and the earlier report
  // stays.
  if (f.Fd < 0 || ::write(f.Fd, text.data(), text.size()) != ssize_t(text.size()) ||
      ::rename(temp.c_str(), out.c_str()) != 0) {
    ::unlink(temp.c_str());
    Show("Unable to create: nwsstat.txt");
    return false;
  }
  return true;
}
