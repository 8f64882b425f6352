// Reading qorserv's command line.
#include "server/ServerCommandLine.h"

#include <cctype>

namespace {
// Turns the parameter list into one action plus option settings. Words are upper-cased here before
// comparison, so matching ignores case.
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& Parameters) {
  ServerCommandLine r;
  for (const std::string& p : Parameters) {
    // The size check drops a lone "-" or "/", so word is not empty when word[0] is read below.
    if (p.size() < 2 || (p[0] != '-' && p[0] != '/')) continue;
    const std::string word = Upper(p.substr(1));
    // Just the first character is compared, so "/?x" asks for help too, while the options below
    // need the whole word to match.
    if (word[0] == '?') {
      r.Action = ServerAction::Help;
      return r;
    }
    // Options met earlier stay in r: "-IDENT -stat -NEWS" returns Statistics with the IDENT bit
    // set and the NEWS bit clear.
    if (word == "STAT") {
      r.Action = ServerAction::Statistics;
      return r;
    }
    if (word == "NODNS") r.Options.NoDns = true;
    else if (word == "NEWS") r.Options.Services |= kServiceNews;
    else if (word == "LOW") r.Options.LowLoad = true;
    else if (word == "IDENT") r.Options.Services |= kServiceIdent;
    else if (word == "TELNET") r.Options.Services |= kServiceTelnet;
    else if (word == "XM") r.Options.QorMonOnTelnet = true;
  }
  return r;
}

std::string ServerHelpText() {
  return std::string("QorBBS/OS2") + " SERVER - Command line parameters\n" +
         "\n\n"
         "-IDENT       - Enables IDENT server\n"
         "-NEWS        - Enables NNTP (news) server\n"
         "-TELNET      - Enables telnet server\n"
         "-STAT        - Create newsserver statistics file\n"
         "-XM          - Enable QorMON on Telnet connections\n"
         "\n\n";
}
