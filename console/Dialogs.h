// The console's dialogs: notices, the yes/no box, the one-line input box
// and its line editor. Each is drawn inside the screen, whatever the
// lengths of its texts.
#pragma once

#include <cstdint>
#include <string>

enum class KeepScreen : bool { No, Yes };  // save the screen before, restore it after

// A box with Title and Text (cut to 76) on rows 10 to 14; with Wait 0 it
// waits for a key (after half a second), otherwise for Wait milliseconds
// or a key.
void ShowNotice(const std::string& Title, const std::string& Text, int Wait, KeepScreen Save);
// Y or N in either case; Enter takes the default. True for Y.
enum class DefaultAnswer : bool { No, Yes };
bool YesNo(const std::string& Prompt, DefaultAnswer Default);

struct EditLineOptions {
  int X = 1, Y = 1;             // the field's first cell
  int FieldWidth = 10;          // cells shown; longer text scrolls
  int MaxLen = 10;              // most characters held
  uint8_t Attr = 7;             // the field's attribute
  bool Upper = false;           // letters become capitals
  bool Masked = false;          // every character shown as character 7
  bool RestoreOnEscape = true;  // Escape gives the text back as it was
  std::string Allowed;          // characters that may be typed
  std::string Terminators = "\r\x1b";  // keys that end editing
};
// Edits Value in place and returns the key that ended editing.
int EditLine(std::string& Value, const EditLineOptions& Options);
// Every character from 32 to 254, as the input box allows.
std::string PrintableCharacters();

enum class InputKind : bool { AnyText, DigitsOnly };
enum class InputEcho : bool { Plain, Masked };
// A box on rows 10 to 14 with Prompt and an editor FieldWidth wide (at most
// 70) holding up to MaxLen characters (FieldWidth when 0). Escape gives the
// earlier text back. Returns the key that ended it (Enter or Escape).
int InputBox(std::string& Value, const std::string& Prompt, int FieldWidth, int Extra, int MaxLen,
             InputKind Kind, InputEcho Echo);
