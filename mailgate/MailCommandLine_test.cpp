// The qormail settings that complete command lines produce, and the -U
// password taken off the argument list or from the environment. (Invalid
// command lines end the process; they are covered in qormail_test.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "mailgate/MailDriver.h"
#include "mailgate/MailOptions.h"
#include "runtime/Config.h"

namespace {

// Flattens a record into one string, so that a single EXPECT_EQ compares all the listed fields and
// a failure prints both sides in full. A field missing here would go unchecked by the settings
// test.
std::string Describe(const MailSettingsRecord& s) {
  return "actions=" + std::to_string(s.Actions) + " toss=" + std::to_string(s.TossArea) +
         " scan=" + std::to_string(s.ScanArea) + " bounce=[" + s.BounceName + "] user=[" + s.UserName +
         "] pass=[" + s.Password + "] pop3=[" + s.Pop3Host + "]:" + std::to_string(s.Pop3Port) + " smtp=[" +
         s.SmtpHost + "]:" + std::to_string(s.SmtpPort) + " domain=[" + s.DomainName + "] disclaimer=[" +
         s.DisclaimerFile + "] tries=" + std::to_string(s.MaxSendTries);
}

// Runs the real parser against the shared configuration and settings. The configuration is
// allocated once per process, and the sysop name is fixed because the expected bounce name comes
// out as "The Sysop" when no -B is given.
MailSettingsRecord Parse(const std::vector<std::string>& args) {
  if (!ConfigurationLoaded()) AllocateConfiguration();
  Configuration().Ra->SysopName.Set("The Sysop");
  // The settings outlive a call, so without this reset the options of one case would show up in
  // the next.
  MailSettings() = MailSettingsRecord{};
  ParseCommandLine(args);
  return MailSettings();
}

// Builds an expected record from the defaults plus the sysop as bounce name, so each case states
// only what its arguments change.
MailSettingsRecord With(std::function<void(MailSettingsRecord&)> change) {
  MailSettingsRecord s;
  s.BounceName = "The Sysop";
  change(s);
  return s;
}

}  // namespace

TEST(MailCommandLine, SettingsFromCompleteCommandLines) {
  // A password in the environment of the test run would otherwise fill Password in the cases that
  // give none.
  unsetenv(kPasswordVariable);
  // Port text that is not one plain number (nothing, "abc", "1:2") gives port 0, while "-Hmail"
  // without a colon keeps the default port. A later option replaces an earlier one: "-A5", "-A7"
  // gives 7 and a bare "-D" clears the file name. "-A12x" leaves the area at its default, and only
  // the first "@" of -U separates name from password.
  struct Case {
    std::vector<std::string> args;
    MailSettingsRecord want;
  } cases[] = {
      {{}, With([](auto&) {})},
      {{"-Hmail:995"}, With([](auto& s) { s.Pop3Host = "mail", s.Pop3Port = 995; })},
      {{"-Hmail:"}, With([](auto& s) { s.Pop3Host = "mail", s.Pop3Port = 0; })},
      {{"-Hmail:abc"}, With([](auto& s) { s.Pop3Host = "mail", s.Pop3Port = 0; })},
      {{"-Hmail:1:2"}, With([](auto& s) { s.Pop3Host = "mail", s.Pop3Port = 0; })},
      {{"-Hmail"}, With([](auto& s) { s.Pop3Host = "mail"; })},
      {{"-Iout:2525"}, With([](auto& s) { s.SmtpHost = "out", s.SmtpPort = 2525; })},
      {{"-Ujoe@pw@x"}, With([](auto& s) { s.UserName = "joe", s.Password = "pw@x"; })},
      {{"-Unoat"}, With([](auto& s) { s.Password = "noat"; })},
      {{"-BMail_Admin"}, With([](auto& s) { s.BounceName = "Mail Admin"; })},
      {{"-Dfile.txt", "-D"}, With([](auto&) {})},
      {{"/dfile.txt"}, With([](auto& s) { s.DisclaimerFile = "file.txt"; })},
      {{"-A5", "-A7"}, With([](auto& s) { s.TossArea = 7; })},
      {{"-A  12"}, With([](auto& s) { s.TossArea = 12; })},
      {{"-A12x"}, With([](auto&) {})},
      {{"-C-3"}, With([](auto& s) { s.ScanArea = -3; })},
      {{"-Efido.example"}, With([](auto& s) { s.DomainName = "fido.example"; })},
      {{"-r", "/t", "-s", "-P", "-Hh", "-A1", "-Ix", "-C2"}, With([](auto& s) {
         s.Actions = 15, s.Pop3Host = "h", s.TossArea = 1, s.SmtpHost = "x", s.ScanArea = 2;
       })},
      {{"-T"}, With([](auto& s) { s.Actions = ActionToss; })},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(Describe(Parse(c.args)), Describe(c.want)) << "args: " << label;
  }
}

TEST(MailCommandLine, PasswordLeavesTheArgumentListWithAFixedMask) {
  unsetenv(kPasswordVariable);
  struct Case {
    std::string arg, user, password, shown;
  } cases[] = {
      {"-Ujoe@topsecret", "joe", "topsecret", "-Ujoe@********"},
      {"-ujoe@a@b", "joe", "a@b", "-ujoe@********"},  // as long as any other
      {"/Ujoe@" + std::string(40, 'p'), "joe", std::string(40, 'p'), "/Ujoe@********"},
      {"-Uwhole", "", "whole", "-U********"},
      {"-Ujoe@", "joe", "", "-Ujoe@"},  // nothing to hide
      {"-Hmail@host", "", "", "-Hmail@host"},
      {"-T", "", "", "-T"},
  };
  for (const Case& c : cases) {
    // The parser gets the argument unmasked, so the settings must hold the real password although
    // the text shown below hides it.
    MailSettingsRecord s = Parse({"-T", c.arg});
    EXPECT_EQ(s.UserName, c.user) << c.arg;
    EXPECT_EQ(s.Password, c.password) << c.arg;
    std::string shown = ConcealedArgument(c.arg);
    EXPECT_EQ(shown, c.shown) << c.arg << ": shown as \"" << shown << "\", want \"" << c.shown << "\"";
  }
}

TEST(MailCommandLine, PasswordFromTheEnvironment) {
  // The last argument makes setenv replace a value that is already there.
  setenv(kPasswordVariable, "from-env", 1);
  // An empty password after "@" and a missing -U both fall back to the variable; in the latter
  // case the user name stays empty.
  struct Case {
    std::vector<std::string> args;
    std::string user, password;
  } cases[] = {
      {{"-Ujoe@"}, "joe", "from-env"},
      {{"-Ujoe@given"}, "joe", "given"},  // the command line wins
      {{}, "", "from-env"},
  };
  for (const Case& c : cases) {
    MailSettingsRecord s = Parse(c.args);
    EXPECT_EQ(s.UserName, c.user);
    EXPECT_EQ(s.Password, c.password) << "args " << (c.args.empty() ? "" : c.args[0]);
  }
  // The variable belongs to the whole process and would leak into later tests. The EXPECT macros
  // above do not return on failure, so this line is still reached.
  unsetenv(kPasswordVariable);
}
