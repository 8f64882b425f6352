// The collection loop: every message on the POP3 server is fetched, given a
// BBS recipient, spooled and then deleted on the server.
//
// No mail is lost on the way: a message whose retrieval did not end with
// the POP3 end line (idle time-out, Escape, lost connection) or that is over
// the size of the message buffer is neither spooled nor deleted, and the
// DELE is sent only after the spool entry is flushed to disk. A stop request
// (Ctrl-C, SIGTERM) waits until the message at hand is spooled and deleted.
// Messages spooled by a run whose deletions never reached the server are
// known by their unique ids and not spooled twice (CollectedUids.h).
#include "mailgate/CollectNewMail.h"

#include <memory>
#include <new>

#include "mailgate/CollectedUids.h"
#include "mailgate/FatalError.h"

#include "mailgate/MailConsole.h"
#include "mailgate/MailDelivery.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailSpool.h"
#include "mailgate/MailText.h"
#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/SystemLog.h"
#include "userbase/UserBase.h"

namespace {

std::string Describe(std::string_view text) {
  std::string from = GetRecipient(text, "From:", RecipientForm::Name);
  std::string subject;
  size_t pos = 0;
  std::string value;
  while (pos < text.size()) {
    std::string_view piece = GetTextLine(text, pos);
    if (piece.empty()) break;
    if (HeaderMatch("Subject: ", piece, value)) {
      subject = value;
      break;
    }
  }
  return "from \"" + from + "\", subject \"" + subject + "\"";
}

}  // namespace

ForwardContext CollectionContext() {
  ForwardContext ctx;
  ctx.RulesFile = LocateDataFile(kForwardRulesFile);
  ctx.SpoolFile = kIncomingSpool;
  ctx.TossArea = MailSettings().TossArea;
  ctx.IsKnownUser = [](const std::string& name) { return !name.empty() && SearchUser(name) >= 0; };
  return ctx;
}

void CollectNewMail(tPOP3client& Client) {
  std::unique_ptr<MessageTextType> buffer;
  try {
    buffer = std::make_unique<MessageTextType>();
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }
  const ForwardContext ctx = CollectionContext();
  const std::string bounceName = MailSettings().BounceName;
  CollectedUids spooledBefore(kCollectedUidFile, MailSettings().Pop3Host + ":" +
                                                     std::to_string(MailSettings().Pop3Port) + " " +
                                                     Client.UserName);

  int32_t count = 0, size = 0;
  bool walkedAll = Client.Stat(count, size);
  BulletLine("Collecting mail for '" + Client.UserName + "' (" + std::to_string(count) + " messages)");
  if (count >= 1) {
    BulletPrefix("Retrieving message #");
    for (int32_t n = 1; n <= count; ++n) {
      std::string uid = QueryUniqueId(Client, n);
      if (spooledBefore.TakeSpooled(uid)) {
        // Spooled by a run whose deletions never took effect: delete it now.
        DeferStop hold;
        LogEntry('>', "Message #" + std::to_string(n) + " was collected before, deleting it on server");
        if (!Client.Delete(n))
          LogEntry('!', "Server did not confirm the deletion of message #" + std::to_string(n));
        continue;
      }
      RetrieveResult got = Client.Retrieve(n, *buffer);
      if (got == RetrieveResult::Refused) continue;
      std::string number = std::to_string(n);
      ConsoleText(number + std::string(number.size(), '\b'));
      std::string_view text = buffer->Text();
      if (got == RetrieveResult::TooLarge) {
        LogEntry('!', "Message #" + number + " (" + Describe(text) +
                          ") is larger than 5 MiB, left on server");
        continue;
      }
      if (got != RetrieveResult::Complete) {
        LogEntry('!', "Retrieving message #" + number + " ended early (" + RetrieveResultText(got) +
                          "), left on server");
        if (!Client.ConnectionAlive()) {
          walkedAll = false;
          break;
        }
        continue;
      }
      DeferStop hold;
      if (DeliverCollectedMessage(ctx, bounceName, text, n) != DeliveryOutcome::Spooled) continue;
      spooledBefore.AddSpooled(uid);
      if (!Client.Delete(n)) LogEntry('!', "Server did not confirm the deletion of message #" + number);
    }
    ConsoleLine();
  }
  spooledBefore.Finish(walkedAll ? CollectedUids::Walk::Whole : CollectedUids::Walk::Partial);
}
