// jamdump: lists a message base as text, one block per message, read
// through the suite's own readers (so what it shows is what the mail
// gateway and the news server see).
//
//   jamdump [-n NUMBER] BASE        BASE is a JAM base path without extension
//   jamdump [-n NUMBER] -t TYPED    TYPED is a typed base path of any format:
//                                   J or S and the base path, or H, the
//                                   three-digit board and the directory
//
// Output, every line ending in a line feed:
//
//   base BASE
//   active N                 active messages (ActiveMsgs of a JAM base header)
//   highest N                highest message number handed out
//   lowest N                 number of the first message that exists, 0 if none
//
// then, for every message that exists and is not deleted, in number order
// (or only message NUMBER with -n):
//
//   message N
//   from: NAME
//   to: NAME
//   subject: TEXT
//   date: MM-DD-YY HH:II
//   orig: ZONE:NET/NODE[.POINT]
//   dest: ZONE:NET/NODE[.POINT]
//   reply: REPLYTO FIRSTREPLY NEXTREPLY
//   flags: NAMES             space-separated: local private received sent
//                            killsent crash fileattach filerequest receipt
//                            audit netmail deleted (empty when none)
//   error: CODE              only when reading the header failed
//   | LINE                   one per text line (kludge lines rebuilt from
//                            the header first); a line ends at a carriage
//                            return, line feeds are dropped
//   end
//
// Bytes below 32 and above 126 and the backslash are written as \xNN and
// \\, so the kludge mark appears as \x01 and every byte can be read back.
// Exit codes: 0 listed, 1 the base could not be opened, 2 wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msgbase/FtnText.h"
#include "msgbase/MessageAreas.h"
#include "runtime/EscapedText.h"

namespace {

std::string Flags(tMessageBase& base) {
  struct Flag {
    bool on;
    const char* name;
  };
  const Flag flags[] = {{base.IsLocal(), "local"},
                        {base.IsPrivate(), "private"},
                        {base.IsReceived(), "received"},
                        {base.IsSent(), "sent"},
                        {base.IsKillSent(), "killsent"},
                        {base.IsCrash(), "crash"},
                        {base.IsFileAttach(), "fileattach"},
                        {base.IsFileRequest(), "filerequest"},
                        {base.IsReceiptRequest(), "receipt"},
                        {base.IsAuditRequest(), "audit"},
                        {base.IsNetmail(), "netmail"},
                        {base.IsDeleted(), "deleted"}};
  std::string out;
  for (const Flag& f : flags) {
    if (!f.on) continue;
    if (!out.empty()) out += ' ';
    out += f.name;
  }
  return out;
}

void DumpMessage(tMessageBase& base) {
  base.ReadHeader();
  NetAddress orig, dest;
  base.GetOrigAddress(orig);
  base.GetDestAddress(dest);
  std::printf("message %d\n", base.GetMessageNumber());
  std::printf("from: %s\n", EscapeBytes(base.GetFromName()).c_str());
  std::printf("to: %s\n", EscapeBytes(base.GetToName()).c_str());
  std::printf("subject: %s\n", EscapeBytes(base.GetSubject()).c_str());
  std::printf("date: %s %s\n", base.GetDateText().c_str(), base.GetTimeText().c_str());
  std::printf("orig: %s\n", AddressToText(orig).c_str());
  std::printf("dest: %s\n", AddressToText(dest).c_str());
  std::printf("reply: %d %d %d\n", base.GetReplyTo(), base.GetFirstReply(), base.GetNextReply());
  std::printf("flags: %s\n", Flags(base).c_str());
  if (base.GetLastError() != 0) std::printf("error: %d\n", base.GetLastError());
  base.StartText();
  std::string line;
  bool pending = false;
  while (!base.TextEnded()) {
    char c = base.NextTextChar();
    if (c == '\n') continue;
    if (c == '\r') {
      std::printf("| %s\n", EscapeBytes(line).c_str());
      line.clear();
      pending = false;
      continue;
    }
    line += c;
    pending = true;
  }
  if (pending) std::printf("| %s\n", EscapeBytes(line).c_str());
  std::printf("end\n");
}

int Usage() {
  std::fprintf(stderr, "usage: jamdump [-n NUMBER] BASE   (JAM base path without extension)\n"
                       "       jamdump [-n NUMBER] -t TYPED (J or S and a base path, or H, board and directory)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long only = 0;
  std::string path;
  bool typed = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc && path.empty()) {
      typed = true;
      path = argv[++i];
    } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      char* end = nullptr;
      only = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || only < 1) return Usage();
    } else if (argv[i][0] == '-' || !path.empty()) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path.empty()) return Usage();

  std::unique_ptr<tMessageBase> opened;
  if (!NewMessageBase(opened, typed ? path : "J" + path)) {
    std::fprintf(stderr, "jamdump: %s is not a typed base path (J, S or H)\n", path.c_str());
    return 2;
  }
  tMessageBase& base = *opened;
  // Listing must not create anything: a Hudson directory without files
  // would otherwise get an empty base.
  int32_t error = base.BaseExists() ? base.OpenBase() : 2;
  if (error != 0) {
    std::fprintf(stderr, "jamdump: cannot open message base %s (error %d)\n", path.c_str(), error);
    return 1;
  }
  base.SeekFrom(1);
  int32_t lowest = 0;
  if (base.Found()) {
    base.ReadHeader();
    lowest = base.GetMessageNumber();
  }
  std::printf("base %s\n", EscapeBytes(path).c_str());
  std::printf("active %d\n", base.GetActiveCount());
  std::printf("highest %d\n", base.GetHighestNumber());
  std::printf("lowest %d\n", lowest);
  for (base.SeekFrom(only > 0 ? int32_t(only) : 1); base.Found(); base.SeekNext()) {
    if (only > 0) {
      base.ReadHeader();
      if (base.GetMessageNumber() != only) break;
    }
    DumpMessage(base);
    if (only > 0) break;
  }
  base.CloseBase();
  return 0;
}
