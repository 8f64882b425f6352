#include "server/LineAssembler.h"

#include <cstring>

bool LineAssembler::Next(std::string& Line) {
  const char* begin = Pending.data() + Start;
  const size_t available = Pending.size() - Start;
  const void* lf = std::memchr(begin, '\n', available);
  size_t length = 0, used = 0;
  if (lf) {
    length = size_t(static_cast<const char*>(lf) - begin);
    used = length + 1;
  } else if (available >= kMaxLine) {
    length = used = kMaxLine;
  } else {
    // Nothing whole yet: drop what was handed out, so the buffer holds only the open line.
    Pending.erase(0, Start);
    Start = 0;
    return false;
  }
  Line.assign(begin, length);
  if (lf && !Line.empty() && Line.back() == '\r') Line.pop_back();
  for (char& c : Line)
    if (c == '\r') c = ' ';
  Start += used;
  if (Start == Pending.size()) {
    if (Pending.capacity() > 65536) std::string().swap(Pending);  // a burst is not kept for the session
    Pending.clear();
    Start = 0;
  }
  return true;
}
