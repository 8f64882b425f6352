// The forwarding rules of "mailfwd.ctl", consulted while mail is collected:
//   LEAVE    <name>                      leave matching mail on the server
//   FWD      <name> <new name> [<area>]  mail for an unknown <name> goes to <new name>
//   ALTFIELD <header field:>             for an unknown recipient, look at that header
// One rule per line (at most 255 characters); ";" in the first column makes
// a comment; fields are separated by runs of blanks, tabs and semicolons, and
// a field that begins with a double quote runs to the next one. Keywords and
// names are compared without regard to letter case. The file is read afresh
// for every check, so an edit takes effect at once; a missing file means no
// rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* kForwardRulesFile = "mailfwd.ctl";

// The fields of one rule line; empty for a comment or a blank line.
std::vector<std::string> SplitRuleFields(std::string_view line);

// number(): leading blanks skipped, a whole decimal integer, else 0.
int32_t RuleNumber(std::string_view text);

// What the rule checks need from the collection run.
struct ForwardContext {
  std::string RulesFile;                               // full name of mailfwd.ctl
  std::string SpoolFile;                               // "email_in.qor"
  int32_t TossArea = 0;                                // area for collected mail
  std::function<bool(const std::string&)> IsKnownUser; // SearchUser finds the name
  // When set, takes the entries instead of appending them to SpoolFile one
  // by one (the collection writes a message's entries in one piece).
  std::function<void(const std::string& name, int32_t area, int32_t msgNum, std::string_view text)>
      Spool;
};

// True when name is not empty and IsKnownUser finds it.
bool IsKnownRecipient(const ForwardContext& ctx, const std::string& name);

// One incoming entry, through ctx.Spool when set, else appended to ctx.SpoolFile.
void SpoolCollected(const ForwardContext& ctx, const std::string& name, int32_t area, int32_t msgNum,
                    std::string_view text);

// True when a LEAVE rule names the "To:" recipient in either form.
bool LeaveRuleMatches(const ForwardContext& ctx, std::string_view text);
// Spools one copy per FWD rule whose name equals name; true when any did.
bool ApplyForwardRules(const ForwardContext& ctx, std::string_view text, const std::string& name);
// Spools the message for the first ALTFIELD header that names a known user.
bool ApplyAltFieldRules(const ForwardContext& ctx, std::string_view text);
