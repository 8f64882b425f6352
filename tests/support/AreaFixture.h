// Area records built byte by byte from the layouts, for tests that set up
// messages.ra, messages.qor and files.ra without the code under test:
// messages.ra (224 bytes: AreaNum 0, Name 4, JAM flag 0x80 at 47, BasePath
// 145), messages.qor (287 bytes: area number 0, newsgroup 4) and files.ra
// (168 bytes: area number 0, name 2, directory 46). Texts are Pascal
// strings: a length byte, then the characters, zero-padded to capacity.
#pragma once

#include <cstdint>
#include <string>

namespace areafixture {

inline std::string Pascal(const std::string& s, size_t capacity) {
  std::string out(1 + capacity, '\0');
  out[0] = char(s.size());
  out.replace(1, s.size(), s);
  return out;
}

inline void PutLE16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v);
  b[at + 1] = char(v >> 8);
}

// A local JAM message area.
inline std::string JamMessageArea(uint16_t number, const std::string& name, const std::string& basePath) {
  std::string a(224, '\0');
  PutLE16(a, 0, number);
  a.replace(4, 41, Pascal(name, 40));
  a[47] = char(0x80);
  a.replace(145, 61, Pascal(basePath, 60));
  return a;
}

inline std::string MessageAreaExt(uint16_t number, const std::string& newsgroup = std::string()) {
  std::string e(287, '\0');
  PutLE16(e, 0, number);
  e.replace(4, 129, Pascal(newsgroup, 128));
  return e;
}

inline std::string FileArea(uint16_t number, const std::string& directory, const std::string& name = std::string()) {
  std::string r(168, '\0');
  PutLE16(r, 0, number);
  r.replace(2, 1 + name.size(), Pascal(name, name.size()));
  r.replace(46, 1 + directory.size(), Pascal(directory, directory.size()));
  return r;
}

}  // namespace areafixture
