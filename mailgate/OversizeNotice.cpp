/*
 * Builds a private notice about one mail left on the server, posts it to the message base and
 * reports whether that worked, so the caller can tell a posted notice from one still owed.
 */
#include "mailgate/OversizeNotice.h"

#include <vector>

#include "msgbase/MessageAreas.h"
#include "msgbase/PostMessage.h"
#include "runtime/Dates.h"
#include "runtime/SystemLog.h"

bool PostOversizeNotice(const std::string& bounceName, int32_t area, const std::string& from,
                        const std::string& subject, int64_t size, const std::string& host) {
  // Checked before the cast to uint16_t further down, which would wrap a larger number into a
  // different area: 65537 would become 1.
  if (bounceName.empty() || area < 1 || area > 0xFFFF) return false;
  std::vector<std::string> lines = {
      "A message on the mail server " + host + " is larger than 5 MiB and was not collected.",
      "",
      "From:    " + from,
      "Subject: " + subject,
      "Size:    " + std::to_string(size) + " bytes",
      "",
      "It stays on the server until it is fetched or removed with a mail program.",
  };
  PostFlags flags;
  flags.Private = true;
  flags.Sent = true;  // never sent back out by the scan
  int32_t number = 0;
  int32_t rc = PostMessage({.AreaRecord = GetAreaRecordNumber(uint16_t(area)),
                            .ToName = bounceName,
                            .FromName = "QorMAIL",
                            .Subject = "Mail left on server: too large",
                            .Flags = flags,
                            .Lines = std::move(lines),
                            .DateText = TodayText(),
                            .TimeText = NowText(WithSeconds::No, WithHundredths::No)},
                           number);
  // Any code but 0 counts as failure; it is logged here because the caller gets only false,
  // without the reason.
  if (rc != 0) LogEntry('!', "Unable to post the notice of a message too large (code " + std::to_string(rc) + ")");
  return rc == 0;
}
