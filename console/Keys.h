// Keyboard input of the console. A key is one byte; a function or cursor
// key, or an Alt combination, is the extended-key prefix 0 followed by its
// scan code, read by a second ReadKey. Terminal sequences are decoded into
// this form (DecodeSequence); an Escape alone is told from the start of a
// sequence by a wait of kEscapeWaitMs. Ctrl-Z followed by a letter reads as
// the Alt combination of that letter, for terminals that keep Alt to themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr int kEscapeWaitMs = 50;

// Scan codes of the extended keys.
namespace ScanCode {
inline constexpr int ShiftTab = 15, F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65,
                     F8 = 66, F9 = 67, F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75,
                     Right = 77, End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83, CtrlLeft = 115,
                     CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118, CtrlHome = 119,
                     CtrlPgUp = 132, F11 = 133, F12 = 134, CtrlUp = 141, CtrlDown = 145;
}  // namespace ScanCode

inline constexpr int kKeyEnter = 13, kKeyEsc = 27, kKeyBackspace = 8, kKeyTab = 9;

// The Alt scan code of a letter (any case), 0 for anything else.
int AltScanCode(int Letter);
// The scan code of a terminal sequence that starts with Escape ("\x1b[A",
// "\x1bOP", "\x1b[15~", "\x1bm" for Alt-M ...); -1 when it names no key.
int DecodeSequence(const std::string& Sequence);

struct KeyHooks {
  std::function<void()> Idle;                // called while waiting for a key
  std::function<void(int Scan)> Scan;        // every scan code after the prefix
  std::function<void(int32_t Context)> Help; // F1, with the help context
  std::function<void()> Enter;               // carriage return
  // An alternative key source (a remote keyboard): both set, or neither.
  std::function<bool()> AltPressed;
  std::function<int()> AltRead;
};
KeyHooks& Hooks();
// 0 unless a pull-down menu has set it.
int32_t& HelpContext();

bool KeyPressed();
int ReadKey();
// The key returned last (the terminating key of EditLine, for instance).
int PreviousKey();
// Makes the next ReadKey return Key without waiting.
void PushKey(int Key);
bool KeyPending();

struct KeyPress {
  bool Extended = false;  // Code is a scan code
  int Code = 0;
};
// Shows the screen and reads a key, with its scan code for an extended one.
KeyPress WaitKey();
// Waits until a key is pressed or about Ms milliseconds have passed; with
// Drain, every waiting key is discarded then.
enum class DrainKeys : bool { No, Yes };
void TimedWait(int Ms, DrainKeys Drain);
