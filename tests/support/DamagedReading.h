// Test helper of the damaged-base tables: opens a base of one format and
// goes through everything a reader does (forward and backward, the header
// fields and text, the to-user search, counts, last-read), recording what it
// met. Guards end every loop, and an overrun guard fails the test, so a base
// that makes navigation go round in circles shows as a failure, not a hang.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/FileLayers.h"

namespace damaged {

struct Outcome {
  int32_t OpenResult = 0;
  std::vector<int32_t> Numbers;    // messages navigation stops on
  std::vector<int32_t> Errors;     // LastError after ReadHeader and StartText of each
  std::vector<std::string> Texts;  // their lines, each followed by "|"
};

template <typename Base>
Outcome ReadEverything(const std::string& basePath) {
  Outcome out;
  Base base;
  base.SetBasePath(basePath);
  base.LockWait = LockRetry{1, 0};
  out.OpenResult = base.OpenBase();
  if (out.OpenResult != 0) return out;
  int guard = 0;
  for (base.SeekFrom(1); base.Found() && guard < 50; base.SeekNext(), ++guard) {
    base.ReadHeader();
    out.Numbers.push_back(base.GetMessageNumber());
    base.StartText();
    out.Errors.push_back(base.LastError);
    std::string text;
    while (!base.TextEnded() && text.size() < 100000) text += base.ReadLine(79) + "|";
    out.Texts.push_back(text);
    base.GetFromName();
    base.GetSubject();
  }
  EXPECT_LT(guard, 50) << "navigation does not end";
  for (base.SeekFrom(base.GetHighestNumber() + 1), base.SeekPrevious(); base.Found() && guard < 100;
       base.SeekPrevious(), ++guard) {
    base.ReadHeader();
  }
  EXPECT_LT(guard, 100) << "backward navigation does not end";
  for (base.FindToUserFirst("All", ""); base.ToUserFound() && guard < 150; base.FindToUserNext()) ++guard;
  EXPECT_LT(guard, 150) << "search does not end";
  base.GetHighestActiveNumber();
  base.GetActiveCount();
  base.GetLastRead(1, 0);
  base.CloseBase();
  return out;
}

}  // namespace damaged
