/*
 * Builds the bounce note and puts it between a message's header and body. The header is copied
 * piece by piece up to its first empty line, then come the note and as much of the body as the
 * size limit leaves.
 */
#include "mailgate/BounceNote.h"

#include <cstdio>
#include <ctime>

#include "mailgate/MailText.h"
#include "runtime/Dates.h"

namespace {
constexpr const char* kVersionText = "0.10.rc1";
}

std::vector<std::string> MakeBounceNote(const std::string& recipient, const std::string& timeText,
                                        const std::string& dateText) {
  return {
      std::string("** QorMAIL v") + kVersionText + ".",
      "** Message forwarded at " + timeText + " - " + dateText,
      "** Message originally to: " + recipient,
      "** Forward reason: Unknown username",
      "",
  };
}

std::vector<std::string> MakeBounceNote(const std::string& recipient) {
  return MakeBounceNote(recipient, NowText(WithSeconds::No, WithHundredths::No), BounceDateText());
}

std::string BounceDateText() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[32];
  // The English month names, cut to three letters: "Jan" ... "Dec".
  const std::string month = MonthName(t.tm_mon + 1).substr(0, 3);
  // tm_year counts from 1900, so 102 prints as 2002.
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d", t.tm_mday, month.c_str(), t.tm_year + 1900);
  return buf;
}

std::string InsertBounceNote(std::string_view text, const std::vector<std::string>& lines) {
  text = TextOf(text);
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view piece = GetTextLine(text, pos);
    // The empty line is consumed here and written again after the loop, so a message without a
    // body gets one too.
    if (piece.empty()) break;
    out.append(piece).append("\r\n");
  }
  out.append("\r\n");
  for (const std::string& line : lines) out.append(line).append("\r\n");
  // Cutting first keeps the unsigned subtraction below from wrapping when header and note alone
  // exceed the limit.
  if (out.size() > kBouncedTextLimit) out.resize(kBouncedTextLimit);
  size_t room = kBouncedTextLimit - out.size();
  out.append(text.substr(pos, room));
  return out;
}
