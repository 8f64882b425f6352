/*
 * Picks a destination for one collected message and tells the caller, through the outcome, whether
 * the server's copy may be deleted. LEAVE rules are asked first, so they win even over a known
 * user. After them come the address, the display name, the forward rules and last the bounce user,
 * each tried only when the ones before it found nothing.
 */
#include "mailgate/MailDelivery.h"

#include "mailgate/BounceNote.h"
#include "mailgate/MailSpool.h"
#include "mailgate/MailText.h"
#include "runtime/SystemLog.h"
#include "text/TextTrim.h"

DeliveryOutcome DeliverCollectedMessage(const ForwardContext& ctx, const std::string& bounceName,
                                        std::string_view text, int32_t msgNum) {
  text = TextOf(text);
  std::string name = GetRecipient(text, "To:", RecipientForm::Address);
  const std::string origTo = name;
  if (LeaveRuleMatches(ctx, text)) {
    LogEntry('>', "Leaving message #" + std::to_string(msgNum) + " on server (To: \"" + origTo + "\")");
    return DeliveryOutcome::LeftByRule;
  }
  if (!IsKnownRecipient(ctx, name)) {
    name = GetRecipient(text, "To:", RecipientForm::Name);
    if (!IsKnownRecipient(ctx, name)) {
      // Evaluation stops at the first call that succeeds, so the address takes precedence over the
      // display name and the alternative fields come last.
      if (ApplyForwardRules(ctx, text, origTo) || ApplyForwardRules(ctx, text, name) ||
          ApplyAltFieldRules(ctx, text))
        return DeliveryOutcome::Spooled;
      if (name.empty()) name = origTo;
      if (TrimBlanksAndTabs(bounceName).empty()) {
        // Nobody to bounce to: spooling it for an empty name would lose it.
        LogEntry('!', "Message #" + std::to_string(msgNum) + " for unknown recipient \"" + name +
                          "\" left on server (no bounce user)");
        return DeliveryOutcome::LeftNoBounce;
      }
      std::string bounced = InsertBounceNote(text, MakeBounceNote(name));
      SpoolCollected(ctx, bounceName, ctx.TossArea, msgNum, bounced);
      return DeliveryOutcome::Spooled;
    }
  }
  SpoolCollected(ctx, name, ctx.TossArea, msgNum, text);
  return DeliveryOutcome::Spooled;
}
