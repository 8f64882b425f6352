// The qormail command line: switches -R -T -S -P -H -I -D -E -A -C -B -U,
// their checks and the help text.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailgate/MailConsole.h"
#include "mailgate/MailDriver.h"
#include "mailgate/MailOptions.h"
#include "platform/Environment.h"
#include "platform/ExitHandlers.h"
#include "platform/ProcessArguments.h"
#include "runtime/Config.h"

namespace {

// Arguments past the 255th are not parsed as switches, though they still take part in the later
// check for a promised password.
constexpr size_t kMaxArguments = 255;

// Leading blanks, then a whole decimal integer; anything else is 0.
int32_t Number(const std::string& text) {
  // Only blanks are skipped here, so a leading tab fails the digit test below and gives 0.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string s = text.substr(i);
  if (s.empty()) return 0;
  size_t j = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (j == s.size()) return 0;
  // strtoll would stop quietly at the first odd character, so every character is checked first:
  // "12" gives 12, while "12a" gives 0 and not 12.
  for (size_t k = j; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return 0;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise turn a good number into 0. A value such as 3000000000 fits long long but is caught
  // by the int32_t range test.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
  return int32_t(v);
}

// "name[:port]" into host and port; a ":" with no number after it gives port 0.
void SplitHost(const std::string& value, std::string& host, int32_t& port) {
  size_t colon = value.find(':');
  // Without a colon the port keeps the value it had, so a default set earlier survives.
  // "mail:2110" gives host "mail" and port 2110.
  if (colon == std::string::npos) {
    host = value;
    return;
  }
  port = Number(value.substr(colon + 1));
  host = value.substr(0, colon);
}

// Switches that may be longer than two characters. The action letters R, T, S and P are absent, so
// "-RT" is refused instead of being read as two actions.
bool TakesValue(char letter) { return std::strchr("ABCDEHIOUX", letter) != nullptr; }

// The argument's letter is raised to upper case before comparing, so the letter passed in must be
// upper case already.
bool IsOption(const std::string& arg, char letter) {
  return arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && std::toupper(static_cast<unsigned char>(arg[1])) == letter;
}

void PrintSwitches() {
  static const char* const kLines[] = {
      "-R               Collect new email from the server",
      "-T               Toss messages into messagebase",
      "-S               Scan messagebase for new messages",
      "-P               Send messages to mail server",
      "-H<name>[:port]  Specify hostname of POP3 server",
      "-I<name>[:port]  Specify hostname of SMTP server",
      "-D[filename]     Filename specifies a textfile that will be added to",
      "                 any posted message",
      "-E<domainname>   Domainname for email address, FTN is used when empty",
      "-A<areanum>      Specify an areanumber where to toss new mail in",
      "-C<areanum>      Specify an areanumber where to scan new mail from",
      "-B<bouncename>   Specify an username to where all bounced e-mail is",
      "                 sent to",
      "-U<name>@<pword> Username and password to use for this connection",
  };
  BulletLine("Command-line parameters:");
  ConsoleLine();
  for (const char* line : kLines) ConsoleLine(std::string(9, ' ') + line);
  ConsoleLine();
}

// Repeats the completeness tests of ParseCommandLine to say what is missing; a condition added
// there needs its message here too.
void PrintHelp(const std::string& badArgument, const MailSettingsRecord& s) {
  if (badArgument != "?") BulletLine("Invalid option : " + badArgument);
  PrintSwitches();
  bool collect = s.Requested(ActionCollect), post = s.Requested(ActionPost);
  if ((collect && s.Pop3Host.empty()) || (post && s.SmtpHost.empty()))
    BulletLine("You need to specify a server for this action!");
  if (collect && s.TossArea == 0) BulletLine("You need to specify an areanumber when retrieving messages!");
  if (s.Requested(ActionScan) && s.ScanArea == 0)
    BulletLine("You need to specify an areanumber when scanning for messages!");
  BulletLine("Please refer to the documentation for a more complete command summary");
  ConsoleLine();
}

void PrintActiveOptions(const MailSettingsRecord& s) {
  BulletLine("Active options:");
  ConsoleLine(s.Requested(ActionScan) ? "   - Scanning messagebase for new mail" : "   - Not scanning messagebase");
  ConsoleLine(s.Requested(ActionPost) ? "   - Posting articles to mail server"
                                      : "   - Not posting articles to mail server");
  ConsoleLine(s.Requested(ActionCollect) ? "   - Collecting messages from " + s.Pop3Host
                                         : "   - Not collecting messages");
  ConsoleLine(s.Requested(ActionToss) ? "   - Tossing messages into messagebase" : "   - Not tossing messages");
  ConsoleLine();
}

}  // namespace

bool AsksForHelp(const std::vector<std::string>& args) {
  // Needs an exact match at any position. ParseCommandLine would reject "--help" as an invalid
  // option, so the driver has to ask here first.
  for (const std::string& a : args)
    if (a == "--help") return true;
  return false;
}

void PrintHelpAndEnd() {
  PrintSwitches();
  BulletLine("More in the manual page qormail(8): man qormail");
  ConsoleLine();
  EndProcess(0);
}

std::string ConcealedArgument(const std::string& arg) {
  if (!IsOption(arg, 'U')) return arg;
  // The first "@" ends the user name, as in ParseCommandLine. Without one the whole value counts
  // as the password, so "-Usecret" becomes "-U********" and "-Ujoe@secret" becomes
  // "-Ujoe@********".
  size_t at = arg.find('@', 2);
  size_t password = at == std::string::npos ? 2 : at + 1;
  if (password == arg.size()) return arg;  // no password to hide
  return arg.substr(0, password) + kPasswordMask;
}

std::vector<std::string> ConcealPassword(int argc, char** argv) {
  std::vector<std::string> args;
  std::vector<std::string> shown;
  bool changed = false;
  for (int i = 0; i < argc; ++i) {
    // The argument is copied before the visible arguments are changed, so the returned list still
    // holds the real password for the parser. A null entry becomes an empty string.
    std::string arg = argv[i] ? argv[i] : "";
    shown.push_back(i == 0 ? arg : ConcealedArgument(arg));
    changed = changed || shown.back() != arg;
    if (i > 0) args.push_back(std::move(arg));
  }
  if (changed) ShowProcessArguments(argc, argv, shown);
  return args;
}

// Actions are only added to the settings, never cleared here, so the caller must zero them first.
// When the same value switch is given twice, the later one wins.
void ParseCommandLine(const std::vector<std::string>& args) {
  MailSettingsRecord& s = MailSettings();
  // The sysop is the default bounce user and must be set before the loop, so that -B can replace
  // it. A bare -B empties it, and mail for unknown recipients then stays on the server.
  s.BounceName = ConfigurationLoaded() ? Config().SysopName.Get() : std::string();
  bool invalid = false;
  std::string badArgument;

  for (size_t i = 0; i < args.size() && i < kMaxArguments; ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
      badArgument = arg;
      invalid = true;
      break;
    }
    char letter = arg.size() > 1 ? char(std::toupper(static_cast<unsigned char>(arg[1]))) : '\0';
    if (arg.size() > 2 && !TakesValue(letter)) {
      badArgument = arg;
      invalid = true;
      break;
    }
    std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'R': s.Actions |= ActionCollect; break;
      case 'T': s.Actions |= ActionToss; break;
      case 'S': s.Actions |= ActionScan; break;
      case 'P': s.Actions |= ActionPost; break;
      case 'E': s.DomainName = value; break;
      case 'D': s.DisclaimerFile = value; break;
      case 'A': s.TossArea = Number(value); break;
      case 'C': s.ScanArea = Number(value); break;
      case 'H': SplitHost(value, s.Pop3Host, s.Pop3Port); break;
      case 'I': SplitHost(value, s.SmtpHost, s.SmtpPort); break;
      case 'B':
        s.BounceName = value;
        // Underscores stand for blanks, so a name of several words fits in one argument:
        // "-BJohn_Doe" gives "John Doe".
        for (char& c : s.BounceName)
          if (c == '_') c = ' ';
        break;
      case 'U': {
        size_t at = value.find('@');
        s.UserName = at == std::string::npos ? std::string() : value.substr(0, at);
        s.Password = at == std::string::npos ? value : value.substr(at + 1);
        break;
      }
      default:
        badArgument = arg;
        invalid = true;
        // This leaves only the switch: the loop goes on, so later switches still take effect and
        // the help can also report what they lack.
        break;
    }
  }

  // "-U<name>@" with nothing after the "@" promises the password elsewhere.
  bool passwordPromised = false;
  // The last -U decides, matching the password kept by the loop above: "-Ujoe@" makes the promise,
  // and a later "-Ujoe@secret" withdraws it.
  for (const std::string& arg : args)
    if (IsOption(arg, 'U')) passwordPromised = !arg.empty() && arg.back() == '@';
  if (s.Password.empty()) s.Password = GetEnvironment(kPasswordVariable);

  // An area of 0 means none was given, so an unreadable number such as "-A12x" fails here just
  // like a missing -A. Tossing alone needs no further value.
  if ((s.Requested(ActionCollect) && (s.Pop3Host.empty() || s.TossArea == 0)) ||
      (s.Requested(ActionPost) && s.SmtpHost.empty()) || (s.Requested(ActionScan) && s.ScanArea == 0))
    invalid = true;

  if (invalid) {
    PrintHelp(badArgument, s);
    FreeConfiguration();
    EndProcess(255);
  }
  // Only collecting needs the POP3 password. With no -U at all nothing was promised, so an empty
  // password passes this test.
  if (s.Requested(ActionCollect) && passwordPromised && s.Password.empty()) {
    BulletLine("No POP3 password for '" + s.UserName + "': -U" + s.UserName + "@ gives none and " +
               kPasswordVariable + " is not set");
    BulletLine("Give -U" + s.UserName + "@<password>, or set " + kPasswordVariable);
    ConsoleLine();
    FreeConfiguration();
    EndProcess(kExitNoPassword);
  }
  PrintActiveOptions(s);
}
