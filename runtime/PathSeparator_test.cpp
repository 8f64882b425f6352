// The separator rule, for every kind of path end.
#include "runtime/PathSeparator.h"

#include <gtest/gtest.h>

namespace {

TEST(AddSeparator, AppendsSlashUnlessThePathEndsInASeparatorOrDrive) {
  struct Case {
    std::string Path, Want;
  } cases[] = {
      {"", ""},           {"/bbs", "/bbs/"},   {"/bbs/", "/bbs/"}, {"msg\\", "msg\\"},
      {"C:", "C:"},       {"a b", "a b/"},     {"/", "/"},         {"dir//", "dir//"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddSeparator(c.Path), c.Want) << '"' << c.Path << '"';
}

}  // namespace
