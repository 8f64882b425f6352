// Deciding where one collected message goes: to the user its "To:" header
// names (address form first, then the display name), to what the rules of
// mailfwd.ctl say, or to the bounce user with a note. The message is spooled
// (and flushed to disk) before the caller may delete it on the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailgate/MailForward.h"

enum class DeliveryOutcome {
  Spooled,       // in the spool: delete it on the server
  LeftByRule,    // a LEAVE rule keeps it on the server
  LeftNoBounce,  // unknown recipient and no bounce user: kept on the server
};

DeliveryOutcome DeliverCollectedMessage(const ForwardContext& ctx, const std::string& bounceName,
                                        std::string_view text, int32_t msgNum);
