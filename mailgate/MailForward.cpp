/*
 * Applies the rule file to one collected mail at a time. ReadRules turns the file into lists of
 * fields, and the LEAVE, FWD and ALTFIELD checks each read it again, pick the rules with their
 * keyword and skip those with too few fields. The LEAVE check just answers yes or no; the other
 * two hand copies to SpoolCollected, which passes them to the caller's function or appends them to
 * the spool file. Nothing is kept between calls.
 */
#include "mailgate/MailForward.h"

#include <cstdio>
#include <memory>

#include "mailgate/MailSpool.h"
#include "mailgate/MailText.h"
#include "text/TextTrim.h"

namespace {

bool IsFieldSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

// The rule lines of the file, each cut to 255 characters; no file, no lines.
std::vector<std::string> ReadRuleLines(const std::string& fileName) {
  std::vector<std::string> lines;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!f) return lines;
  std::string line;
  int c;
  auto finish = [&] {
    // The CR goes before the cut, so it does not count towards the 255; a 300-character line loses
    // its last 45.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 255) line.resize(255);
    lines.push_back(line);
    line.clear();
  };
  while ((c = std::fgetc(f.get())) != EOF) {
    if (c == '\n')
      finish();
    else
      line += char(c);
  }
  if (!line.empty()) finish();
  return lines;
}

// Each rule line's fields with its keyword upper-cased.
std::vector<std::vector<std::string>> ReadRules(const std::string& fileName) {
  std::vector<std::vector<std::string>> rules;
  for (const std::string& line : ReadRuleLines(fileName)) {
    std::vector<std::string> fields = SplitRuleFields(line);
    // Skipping these lets the callers read rule[0] unchecked.
    if (fields.empty()) continue;
    for (char& c : fields[0])
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    rules.push_back(std::move(fields));
  }
  return rules;
}

// Quoted fields can carry outer blanks, so both sides are trimmed: " Ann " equals Ann.
bool NameEquals(const std::string& ruleName, const std::string& name) {
  return SameName(TrimBlanksAndTabs(ruleName), TrimBlanksAndTabs(name));
}

}  // namespace

// With IsKnownUser unset nobody is known; calling an empty std::function would throw.
bool IsKnownRecipient(const ForwardContext& ctx, const std::string& name) {
  return !name.empty() && ctx.IsKnownUser && ctx.IsKnownUser(name);
}

std::vector<std::string> SplitRuleFields(std::string_view line) {
  std::vector<std::string> fields;
  // Past the first column a semicolon is just a separator: "FWD Ann;Bob" gives three fields.
  if (!line.empty() && line[0] == ';') return fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsFieldSeparator(line[i])) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      // An unclosed quote takes the rest of the line; i then lands past the end and stops the
      // loop.
      if (close == std::string_view::npos) close = line.size();
      fields.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !IsFieldSeparator(line[end])) ++end;
      fields.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return fields;
}

int32_t RuleNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  if (text.empty()) return 0;
  bool negative = false;
  size_t p = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    p = 1;
  }
  if (p >= text.size()) return 0;
  int64_t v = 0;
  for (; p < text.size(); ++p) {
    if (text[p] < '0' || text[p] > '9') return 0;
    v = v * 10 + (text[p] - '0');
    // Testing after each digit keeps the 64-bit v from overflowing. The sign is applied later, so
    // 2147483648 and -2147483648 both give 0.
    if (v > INT32_MAX) return 0;
  }
  return int32_t(negative ? -v : v);
}

bool LeaveRuleMatches(const ForwardContext& ctx, std::string_view text) {
  std::string a = GetRecipient(text, "To:", RecipientForm::Address);
  std::string b = GetRecipient(text, "To:", RecipientForm::Name);
  bool leave = false;
  for (const auto& rule : ReadRules(ctx.RulesFile)) {
    if (rule[0] != "LEAVE" || rule.size() < 2) continue;
    // An empty recipient never matches: a rule naming nobody keeps nothing.
    if ((!a.empty() && NameEquals(rule[1], a)) || (!b.empty() && NameEquals(rule[1], b)))
      leave = true;
  }
  return leave;
}

void SpoolCollected(const ForwardContext& ctx, const std::string& name, int32_t area, int32_t msgNum,
                    std::string_view text) {
  if (ctx.Spool)
    ctx.Spool(name, area, msgNum, text);
  else
    AppendSpool(ctx.SpoolFile, name, area, msgNum, text, SpoolDirection::Incoming);
}

bool ApplyForwardRules(const ForwardContext& ctx, std::string_view text, const std::string& name) {
  // A blank name could otherwise match a rule whose quoted name is empty or blank.
  if (TrimBlanksAndTabs(name).empty()) return false;
  bool matched = false;
  for (const auto& rule : ReadRules(ctx.RulesFile)) {
    if (rule[0] != "FWD" || rule.size() < 3 || !NameEquals(rule[1], name)) continue;
    // The area is optional: "FWD Ann Bob 12" gives 12, while a missing field, 0 or "12x" falls
    // back to TossArea.
    int32_t area = rule.size() >= 4 ? RuleNumber(rule[3]) : 0;
    if (area == 0) area = ctx.TossArea;
    SpoolCollected(ctx, TrimBlanksAndTabs(rule[2]), area, kForwardCopyMsgNum, text);
    matched = true;
  }
  return matched;
}

bool ApplyAltFieldRules(const ForwardContext& ctx, std::string_view text) {
  for (const auto& rule : ReadRules(ctx.RulesFile)) {
    if (rule[0] != "ALTFIELD" || rule.size() < 2) continue;
    std::string a = GetRecipient(text, rule[1], RecipientForm::Address);
    std::string b = GetRecipient(text, rule[1], RecipientForm::Name);
    // Spool for the form that named the user: when only the display name
    // is known, the address form would hand the mail to someone else (or to
    // nobody, when the header holds no "@").
    std::string user = IsKnownRecipient(ctx, a) ? a : IsKnownRecipient(ctx, b) ? b : std::string();
    if (user.empty()) continue;
    SpoolCollected(ctx, user, ctx.TossArea, kAltFieldCopyMsgNum, text);
    // The first rule that finds a known user ends the search, so one copy is made at most, unlike
    // with FWD.
    return true;
  }
  return false;
}
