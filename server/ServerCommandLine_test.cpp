// qorserv's command line, one table of parameter lists.
#include "server/ServerCommandLine.h"

#include <gtest/gtest.h>

namespace {

// Checks the parser against a table of parameter lists, and the help text against its full
// wording. Every row is parsed into a fresh result and all its fields are compared, so a row also
// proves that options it does not name stay off. The process-wide options are not touched, so the
// order of the rows does not matter.
TEST(ServerCommandLine, Options) {
  struct Case {
    std::vector<std::string> Args;
    ServerAction Action;
    // The whole bit set is compared: the row with NEWS and TELNET expects 1 | 4 = 5, so a stray
    // IDENT bit would fail it.
    uint32_t Services;
    bool NoDns, Low, Xm;
  } cases[] = {
      {{}, ServerAction::Run, 0, false, false, false},
      {{"-IDENT"}, ServerAction::Run, kServiceIdent, false, false, false},
      {{"/ident"}, ServerAction::Run, kServiceIdent, false, false, false},
      {{"-IDENTX"}, ServerAction::Run, 0, false, false, false},  // extra letter: ignored
      {{"IDENT"}, ServerAction::Run, 0, false, false, false},    // no dash
      {{"-NEWS", "-TELNET", "-NODNS", "-LOW", "-XM"}, ServerAction::Run,
       kServiceNews | kServiceTelnet, true, true, true},
      {{"-xm"}, ServerAction::Run, 0, false, false, true},
      {{"-XMM"}, ServerAction::Run, 0, false, false, false},
      {{"-IDENT", "-stat", "-NEWS"}, ServerAction::Statistics, kServiceIdent, false, false, false},
      {{"-?"}, ServerAction::Help, 0, false, false, false},
      {{"/?x", "-IDENT"}, ServerAction::Help, 0, false, false, false},
      {{"-", "/", "--IDENT"}, ServerAction::Run, 0, false, false, false},
  };
  for (const Case& c : cases) {
    ServerCommandLine r = ParseServerCommandLine(c.Args);
    // The empty list needs its own label because Args[0] would not exist. Rows that begin with the
    // same argument, such as the two starting with "-IDENT", share a label in failure output.
    std::string name = c.Args.empty() ? "(none)" : c.Args[0];
    EXPECT_EQ(r.Action, c.Action) << name;
    EXPECT_EQ(r.Options.Services, c.Services) << name;
    EXPECT_EQ(r.Options.NoDns, c.NoDns) << name;
    EXPECT_EQ(r.Options.LowLoad, c.Low) << name;
    EXPECT_EQ(r.Options.QorMonOnTelnet, c.Xm) << name;
  }
}

TEST(ServerCommandLine, HelpText) {
  EXPECT_EQ(ServerHelpText(),
            "QorBBS/OS2 SERVER - Command line parameters\n\n\n"
            "-IDENT       - Enables IDENT server\n"
            "-NEWS        - Enables NNTP (news) server\n"
            "-TELNET      - Enables telnet server\n"
            "-STAT        - Create newsserver statistics file\n"
            "-XM          - Enable QorMON on Telnet connections\n\n\n");
}

}  // namespace
