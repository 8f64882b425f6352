// Keys for console tests: a script of key codes fed through the console's
// alternative key source, as a remote keyboard would type them. The hooks
// go back to empty when the object goes.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>

#include "console/Keys.h"

class KeyScript {
 public:
  KeyScript(std::initializer_list<int> keys) : Keys(keys) {
    Hooks().AltPressed = [this] { return !Keys.empty(); };
    Hooks().AltRead = [this] {
      if (BeforeKey) BeforeKey();
      int k = Keys.front();
      Keys.pop_front();
      return k;
    };
  }
  ~KeyScript() {
    Hooks().AltPressed = nullptr;
    Hooks().AltRead = nullptr;
  }
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  bool Done() const { return Keys.empty(); }
  // Runs before each key is handed out: a test looks at the screen there.
  std::function<void()> BeforeKey;

 private:
  std::deque<int> Keys;
};

// Extended keys are the prefix 0 and the scan code.
#define QOR_SCAN(code) 0, (code)
