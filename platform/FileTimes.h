// Last-write times in the packed file-system form the BBS stores and compares:
// the date in the high 16 bits (bits 25-31 year-1980, 21-24 month, 16-20 day)
// and the time in the low 16 (bits 11-15 hour, 5-10 minute, 0-4 second/2), in
// local time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Times before 1980 give 1 January 1980 00:00:00, times after 2107 the last
// representable stamp; odd seconds round down.
uint32_t PackFileTime(time_t t);
// A stamp back to seconds since 1970 (local time); fields out of range are
// normalised as mktime does.
time_t UnpackFileTime(uint32_t stamp);

// 0 and the stamp of an open descriptor or a named file, or the error number.
int GetFileTimeOf(int fd, uint32_t& stamp);
int GetFileTimeByName(const std::string& path, uint32_t& stamp);
int SetFileTimeOf(int fd, uint32_t stamp);
int SetFileTimeByName(const std::string& path, uint32_t stamp);
