/*
 * Converts between time_t and the packed local-time stamp, and reads or sets a file's last-write
 * time in that form. The getters pack the modification time that fstat or stat reports; the
 * setters unpack the stamp through StampTimes before futimens or utimensat. Calls by name go
 * through ResolveNameCase first. A failed getter leaves stamp untouched.
 */
#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/OsFile.h"

uint32_t PackFileTime(time_t t) {
  struct tm lt {};
  if (!localtime_r(&t, &lt)) return 0x00210000;
  int year = lt.tm_year + 1900;
  if (year < 1980) return 0x00210000;  // 1 January 1980, 00:00:00
  if (year > 2107) return 0xFF9FBF7D;  // 31 December 2107, 23:59:58
  // tm_mon counts from 0, the stamp's month from 1: 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
  // 0x586F.
  uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(lt.tm_mon + 1) << 5 | uint32_t(lt.tm_mday);
  uint32_t time = uint32_t(lt.tm_hour) << 11 | uint32_t(lt.tm_min) << 5 | uint32_t(lt.tm_sec / 2);
  return date << 16 | time;
}

time_t UnpackFileTime(uint32_t stamp) {
  struct tm lt {};
  lt.tm_year = int((stamp >> 25) & 0x7F) + 80;
  lt.tm_mon = int((stamp >> 21) & 0x0F) - 1;
  lt.tm_mday = int((stamp >> 16) & 0x1F);
  lt.tm_hour = int((stamp >> 11) & 0x1F);
  lt.tm_min = int((stamp >> 5) & 0x3F);
  lt.tm_sec = int(stamp & 0x1F) * 2;
  // Lets mktime decide whether summer time applies; a fixed 0 would shift summer stamps by an
  // hour.
  lt.tm_isdst = -1;
  return mktime(&lt);
}

int GetFileTimeOf(int fd, uint32_t& stamp) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return ErrnoToError(errno);
  stamp = PackFileTime(st.st_mtim.tv_sec);
  return kErrNone;
}

int GetFileTimeByName(const std::string& path, uint32_t& stamp) {
  struct stat st {};
  if (stat(ResolveNameCase(path).c_str(), &st) != 0) return ErrnoToError(errno);
  stamp = PackFileTime(st.st_mtim.tv_sec);
  return kErrNone;
}

namespace {

void StampTimes(uint32_t stamp, timespec times[2]) {
  // Ignored, because UTIME_OMIT in tv_nsec decides.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = UnpackFileTime(stamp);
  times[1].tv_nsec = 0;
}

}  // namespace

int SetFileTimeOf(int fd, uint32_t stamp) {
  timespec times[2];
  StampTimes(stamp, times);
  return futimens(fd, times) == 0 ? kErrNone : ErrnoToError(errno);
}

int SetFileTimeByName(const std::string& path, uint32_t stamp) {
  timespec times[2];
  StampTimes(stamp, times);
  return utimensat(AT_FDCWD, ResolveNameCase(path).c_str(), times, 0) == 0 ? kErrNone : ErrnoToError(errno);
}
