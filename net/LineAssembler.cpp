#include "net/LineAssembler.h"

bool LineAssembler::Next(std::string& Line) {
  const std::string_view unread(Pending.data() + Start, Pending.size() - Start);
  const std::optional<FoundLine> found = FindLine(unread, Rules);
  if (!found) {
    // Nothing whole yet: drop what was handed out, so the buffer holds only the open line.
    Pending.erase(0, Start);
    Start = 0;
    return false;
  }
  LineText(Line, unread, *found, Rules);
  Start += found->Consumed;
  if (Start == Pending.size()) {
    if (Pending.capacity() > 65536) std::string().swap(Pending);  // a burst is not kept for the session
    Pending.clear();
    Start = 0;
  }
  return true;
}
