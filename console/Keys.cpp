// Keys from the terminal, the hooks and the Alt emulation.
#include "console/Keys.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "console/Screen.h"
#include "console/Terminal.h"
#include "platform/ConsoleOutput.h"

namespace {

std::deque<int> gQueue;  // decoded key bytes not yet read
bool gPending = false;   // a synthetic key waits
int gPendingKey = 0;
int gPrevious = -1;
bool gAltNext = false;   // Ctrl-Z was read: the next key is an Alt scan code
int gAltScan = 0;

constexpr char kAltLetters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
constexpr int kAltScans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                             33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};

struct SequenceKey {
  const char* Sequence;  // after the Escape
  int Scan;
};
constexpr SequenceKey kSequences[] = {
    {"[A", ScanCode::Up}, {"[B", ScanCode::Down}, {"[C", ScanCode::Right}, {"[D", ScanCode::Left},
    {"OA", ScanCode::Up}, {"OB", ScanCode::Down}, {"OC", ScanCode::Right}, {"OD", ScanCode::Left},
    {"[H", ScanCode::Home}, {"[F", ScanCode::End}, {"OH", ScanCode::Home}, {"OF", ScanCode::End},
    {"[1~", ScanCode::Home}, {"[7~", ScanCode::Home}, {"[4~", ScanCode::End}, {"[8~", ScanCode::End},
    {"[2~", ScanCode::Ins}, {"[3~", ScanCode::Del}, {"[5~", ScanCode::PgUp}, {"[6~", ScanCode::PgDn},
    {"OP", ScanCode::F1}, {"OQ", ScanCode::F2}, {"OR", ScanCode::F3}, {"OS", ScanCode::F4},
    {"[11~", ScanCode::F1}, {"[12~", ScanCode::F2}, {"[13~", ScanCode::F3}, {"[14~", ScanCode::F4},
    {"[[A", ScanCode::F1}, {"[[B", ScanCode::F2}, {"[[C", ScanCode::F3}, {"[[D", ScanCode::F4},
    {"[[E", ScanCode::F5}, {"[15~", ScanCode::F5}, {"[17~", ScanCode::F6}, {"[18~", ScanCode::F7},
    {"[19~", ScanCode::F8}, {"[20~", ScanCode::F9}, {"[21~", ScanCode::F10}, {"[23~", ScanCode::F11},
    {"[24~", ScanCode::F12}, {"[Z", ScanCode::ShiftTab},
    {"[1;5A", ScanCode::CtrlUp}, {"[1;5B", ScanCode::CtrlDown}, {"[1;5C", ScanCode::CtrlRight},
    {"[1;5D", ScanCode::CtrlLeft}, {"[1;5H", ScanCode::CtrlHome}, {"[1;5F", ScanCode::CtrlEnd},
    {"[5;5~", ScanCode::CtrlPgUp}, {"[6;5~", ScanCode::CtrlPgDn},
};

// Reads the rest of a sequence after Escape; the bytes of one sequence come
// in one burst, so each waits only a little.
std::string ReadSequence(int first) {
  std::string seq = "\x1b";
  seq += char(first);
  if (first != '[' && first != 'O') return seq;
  for (int i = 0; i < 16; ++i) {
    int c = ReadTerminalByte(kEscapeWaitMs);
    if (c < 0) break;
    seq += char(c);
    // The linux console's F1..F5 are "[[A".."[[E"; otherwise a byte from
    // 0x40 to 0x7E ends the sequence.
    if (seq == "\x1b[[") continue;
    if (c >= 0x40 && c <= 0x7E) break;
  }
  return seq;
}

// Takes what the terminal has sent into the queue of key bytes.
void PollTerminal() {
  for (;;) {
    int b = ReadTerminalByte(0);
    if (b < 0) return;
    if (b == kKeyEsc) {
      int next = ReadTerminalByte(kEscapeWaitMs);
      if (next < 0) {
        gQueue.push_back(kKeyEsc);
        continue;
      }
      if (next == kKeyEsc) {  // Escape twice: one lone Escape, then look again
        gQueue.push_back(kKeyEsc);
        gQueue.push_back(kKeyEsc);
        continue;
      }
      int scan = DecodeSequence(ReadSequence(next));
      if (scan > 0) {
        gQueue.push_back(0);
        gQueue.push_back(scan);
      }
      continue;
    }
    if (b == 127) b = kKeyBackspace;
    if (b >= 0xC0) {  // a UTF-8 character
      int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      uint32_t cp = uint32_t(b & (0x3F >> more));
      for (int i = 0; i < more; ++i) {
        int c = ReadTerminalByte(kEscapeWaitMs);
        if (c < 0) break;
        cp = (cp << 6) | uint32_t(c & 0x3F);
      }
      b = Cp437FromCodePoint(cp);
      if (b == 0) continue;
    }
    gQueue.push_back(b);
  }
}

int ReadRaw() {
  if (Hooks().AltPressed && Hooks().AltRead && Hooks().AltPressed()) return Hooks().AltRead();
  if (gPending) {
    gPending = false;
    return gPendingKey;
  }
  PollTerminal();
  if (gQueue.empty()) return -1;
  int k = gQueue.front();
  gQueue.pop_front();
  return k;
}

// Waits for a key, 1 ms at a time, calling the idle hook between looks.
int WaitRaw() {
  for (;;) {
    int k = ReadRaw();
    if (k >= 0) return k;
    if (Hooks().Idle) Hooks().Idle();
    WaitTerminalInput(1);  // wakes at once when a byte arrives
  }
}

}  // namespace

int AltScanCode(int Letter) {
  if (Letter >= 'a' && Letter <= 'z') Letter -= 32;
  const char* p = Letter > 0 ? std::strchr(kAltLetters, Letter) : nullptr;
  return p ? kAltScans[p - kAltLetters] : 0;
}

int DecodeSequence(const std::string& Sequence) {
  if (Sequence.size() < 2 || Sequence[0] != '\x1b') return -1;
  const std::string rest = Sequence.substr(1);
  for (const SequenceKey& k : kSequences)
    if (rest == k.Sequence) return k.Scan;
  if (rest.size() == 1) {  // Escape and a key: Alt and that key
    int scan = AltScanCode(static_cast<unsigned char>(rest[0]));
    if (scan) return scan;
    if (rest[0] >= '1' && rest[0] <= '9') return 120 + rest[0] - '1';
    if (rest[0] == '0') return 129;
  }
  return -1;
}

KeyHooks& Hooks() {
  static KeyHooks hooks;
  return hooks;
}

int32_t& HelpContext() {
  static int32_t context = 0;
  return context;
}

bool KeyPressed() {
  if (gPending || gAltNext || !gQueue.empty()) return true;
  if (Hooks().AltPressed && Hooks().AltPressed()) return true;
  PollTerminal();
  return !gQueue.empty();
}

void PushKey(int Key) {
  gPending = true;
  gPendingKey = Key;
}

bool KeyPending() { return gPending; }

int PreviousKey() { return gPrevious; }

int ReadKey() {
  int key;
  if (gAltNext) {
    gAltNext = false;
    key = gAltScan;
  } else {
    key = WaitRaw();
  }
  if (gPrevious == 0) {
    if (key == ScanCode::F1 && Hooks().Help) Hooks().Help(HelpContext());
    if (Hooks().Scan) Hooks().Scan(key);
  } else if (key == 26) {
    // Ctrl-Z: the following key, read now, as an Alt combination. A key
    // that is no letter of the Alt table is returned as it is.
    int next = WaitRaw();
    int scan = AltScanCode(next);
    if (scan) {
      gAltNext = true;
      gAltScan = scan;
      key = 0;
    } else {
      key = next;
    }
  }
  if (gPrevious != 0 && key == kKeyEnter && Hooks().Enter) Hooks().Enter();
  if (gPrevious != 0 && key == 12) {
    InvalidateTerminal();
    ShowScreen();
  }
  gPrevious = key;
  return key;
}

KeyPress WaitKey() {
  ShowScreen();
  KeyPress k;
  k.Code = ReadKey();
  if (k.Code == 0) {
    k.Extended = true;
    k.Code = ReadKey();
  }
  return k;
}

void TimedWait(int Ms, DrainKeys Drain) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!KeyPressed() && std::chrono::steady_clock::now() < end) {
    if (Hooks().Idle) Hooks().Idle();
    WaitTerminalInput(1);
  }
  if (Drain == DrainKeys::Yes) {
    gPending = false;
    gAltNext = false;
    while (KeyPressed()) {
      int k = ReadRaw();
      if (k < 0) break;
    }
  }
}
