// The kernel reads a process's arguments from the memory the strings were
// placed in at exec, from the first argument to the end of the last. When the
// last byte of that area is not zero, it takes the program to have rewritten
// its arguments and reads one zero-terminated text from the start instead,
// running on into the environment strings that follow; otherwise it shows the
// whole area, zero bytes included. So the new text is written as one string,
// and the area's last byte is made non-zero whenever the text ends before it:
// the zero bytes left over would otherwise tell how long the old arguments
// (and so the secret in them) were.
#include "platform/ProcessArguments.h"

#include <cstring>

extern char** environ;

namespace {

// Moves the environment strings to memory of their own, so that their old
// place can hold the argument text. The copies live as long as the process.
void MoveEnvironment() {
  size_t n = 0;
  while (environ[n]) ++n;
  char** moved = new char*[n + 1];
  for (size_t i = 0; i < n; ++i) moved[i] = strdup(environ[i]);
  moved[n] = nullptr;
  environ = moved;
}

}  // namespace

bool ShowProcessArguments(int argc, char** argv, const std::vector<std::string>& shown) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return false;
  char* const start = argv[0];
  char* argEnd = start;  // one past the last argument's zero byte
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != argEnd && i > 0) return false;
    argEnd = argv[i] + std::strlen(argv[i]) + 1;
  }

  std::string text;
  for (const std::string& s : shown) text += (text.empty() ? "" : " ") + s;

  char* end = argEnd;
  if (text.size() + 1 > size_t(argEnd - start) && environ != nullptr) {
    for (char** e = environ; *e; ++e)
      if (*e == end) end = *e + std::strlen(*e) + 1;
    if (end != argEnd) MoveEnvironment();
  }
  const size_t room = size_t(end - start);
  if (text.size() + 1 > room) text.resize(room - 1);

  std::memset(start, 0, room);
  std::memcpy(start, text.data(), text.size());
  if (text.size() + 1 < size_t(argEnd - start)) argEnd[-1] = ' ';
  return true;
}
