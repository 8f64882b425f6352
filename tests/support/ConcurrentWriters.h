// Test helper of the concurrency tests of every format: what writer w puts
// in its message i, how a reader recognises it again, and the writer's loop.
#pragma once

#include <cstdlib>
#include <string>

#include "msgbase/MessageBase.h"

namespace concurrent {

constexpr int kWriters = 4;
constexpr int kPerWriter = 250;

// The text of writer w's message i: mostly short, every seventh one long
// enough to go through the spill file.
inline std::string TextOf(int w, int i) {
  size_t length = (i % 7 == 0) ? 4000 + size_t((w * 997 + i * 131) % 5000) : 10 + size_t((w * 31 + i * 17) % 600);
  std::string text;
  std::string piece = "w" + std::to_string(w) + " m" + std::to_string(i) + " ";
  while (text.size() < length) {
    text += piece;
    if (text.size() % 70 < piece.size()) text += '\r';
  }
  text.resize(length);
  return text + "\r";
}

inline std::string SubjectOf(int w, int i) { return std::to_string(w) + "-" + std::to_string(i); }

inline bool ParseSubject(const std::string& subject, int& w, int& i) {
  size_t dash = subject.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  w = std::atoi(subject.substr(0, dash).c_str());
  i = std::atoi(subject.substr(dash + 1).c_str());
  return w >= 0 && w < kWriters && i >= 0 && i < kPerWriter;
}

inline std::string ReadText(tMessageBase& base) {
  std::string text;
  base.StartText();
  while (!base.TextEnded()) text += base.NextTextChar();
  return text;
}

// Writes writer w's messages into an open base, each tried up to ten times;
// 0, or 11 when one could not be stored.
inline int WriteAll(tMessageBase& base, int w) {
  for (int i = 0; i < kPerWriter; ++i) {
    base.SetMailType(kMailTypeLocal);
    base.NewMessage();
    base.SetFromName("Writer " + std::to_string(w));
    base.SetToName("All");
    base.SetSubject(SubjectOf(w, i));
    base.AddText(TextOf(w, i));
    int32_t result = -1;
    for (int attempt = 0; attempt < 10 && result != 0; ++attempt) result = base.WriteMessage();
    if (result != 0) return 11;
  }
  return 0;
}

}  // namespace concurrent
