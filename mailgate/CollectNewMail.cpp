// The collection loop: every message on the POP3 server is fetched, given a
// BBS recipient, spooled and then deleted on the server.
//
// No mail is lost on the way: a message whose retrieval did not end with
// the POP3 end line (idle time-out, Escape, lost connection) or that is over
// the size of the message buffer is neither spooled nor deleted, and the
// DELE is sent only after the message's spool entries are flushed to disk.
// A stop request (Ctrl-C, SIGTERM) waits until the message at hand is
// spooled and deleted. A message spooled by a run whose deletions never took
// effect is known again and not spooled twice (CollectedUids.h).
//
// Per message the dialogue is RETR and DELE; the sizes (LIST) and unique ids
// (UIDL) of all messages are asked once, before the first. A message the
// listing shows larger than the buffer is not downloaded at all: its header
// (TOP n 0) names it in a "!" log line and, once, in a notice to the sysop.
#include "mailgate/CollectNewMail.h"

#include <unistd.h>

#include <memory>
#include <new>

#include "mailgate/CollectedFit.h"
#include "mailgate/FatalError.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailDelivery.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailSpool.h"
#include "mailgate/MailText.h"
#include "mailgate/OversizeNotice.h"
#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/SystemLog.h"
#include "text/TextTrim.h"
#include "userbase/UserBase.h"

namespace {

std::string HeaderValue(std::string_view text, std::string_view name) {
  size_t pos = 0;
  std::string value;
  while (pos < text.size()) {
    std::string_view piece = GetTextLine(text, pos);
    if (piece.empty()) break;
    if (HeaderMatch(name, piece, value)) return value;
  }
  return {};
}

std::string Describe(const std::string& from, const std::string& subject) {
  return "from \"" + from + "\", subject \"" + subject + "\"";
}

std::string Describe(std::string_view text) {
  return Describe(GetRecipient(text, "From:", RecipientForm::Name), HeaderValue(text, "Subject: "));
}

// A message the listing shows over the buffer: left on the server, named in
// the log on every run and to the sysop once.
void LeaveOversize(tPOP3client& Client, CollectedUids& Ids, MessageTextType& buffer, int32_t n,
                   int64_t size, const std::string& uid) {
  const std::string number = std::to_string(n);
  std::string from, subject, key = uid;
  if (key.empty() || !Ids.LargeReported(key)) {
    if (Client.RetrieveHeader(n, buffer) == RetrieveResult::Complete) {
      std::string_view header = buffer.Text();
      from = GetRecipient(header, "From:", RecipientForm::Name);
      subject = HeaderValue(header, "Subject: ");
      if (key.empty()) {
        MessageIdentity id = IdentifyMessage("", header);
        key = "h" + std::to_string(id.Hash) + "-" + std::to_string(size);
      }
    }
  }
  LogEntry('!', "Message #" + number + (from.empty() && subject.empty() ? "" : " (" + Describe(from, subject) + ")") +
                    " is larger than 5 MiB (" + std::to_string(size) + " bytes), left on server");
  if (key.empty()) return;
  if (!Ids.LargeReported(key)) {
    const MailSettingsRecord& settings = MailSettings();
    if (!PostOversizeNotice(TrimBlanksAndTabs(settings.BounceName), settings.TossArea, from, subject, size,
                            settings.Pop3Host))
      return;  // told next time
  }
  Ids.NoteLarge(key);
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

CollectEnd CollectNewMail(tPOP3client& Client, CollectedUids& Ids) {
  std::unique_ptr<MessageTextType> buffer;
  try {
    buffer = std::make_unique<MessageTextType>();
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }
  // The entries of one message are gathered and written in one piece.
  std::vector<CollectedEntry> entries;
  ForwardContext ctx = CollectionContext();
  std::string_view atHand;  // the message at hand and its number, for the log of a cut
  int32_t atHandNumber = 0;
  ctx.Spool = [&](const std::string& name, int32_t area, int32_t msgNum, std::string_view text) {
    CollectedEntry e{name, area, msgNum, std::string(text)};
    if (MayReachImportLimit(e.Text) && !AreaDecodesAttachments(area)) {
      FitOutcome fit = FitImportLimit(e.Text);
      if (fit.Cut)
        LogEntry('!', "Message #" + std::to_string(atHandNumber) + " (" + Describe(atHand) + ") is too long for the message base: " + std::to_string(fit.LinesShortened) +
                          " line(s) cut short, its last " + std::to_string(fit.LinesDropped) +
                          " line(s) left out, with a note at its end");
    }
    entries.push_back(std::move(e));
  };
  const std::string bounceName = MailSettings().BounceName;
  Ids.Recover();

  // What the run did, for its summary line in the log.
  int32_t collected = 0, kept = 0, failed = 0, again = 0;
  int32_t count = 0, size = 0;
  CollectEnd ending = Client.Stat(count, size) ? CollectEnd::Whole : CollectEnd::Partial;
  if (Client.Flooded) {
    LogEntry('!', "POP3 server (" + MailSettings().Pop3Host + ") sends without a pause, collection ended");
    return CollectEnd::Broken;
  }
  BulletLine("Collecting mail for '" + Client.UserName + "' (" + std::to_string(count) + " messages)");
  if (count >= 1) {
    std::map<int32_t, std::string> uids;
    std::map<int32_t, int64_t> sizes;
    Client.UniqueIds(uids);
    Client.ListSizes(sizes);
    const bool pipelining = Client.CanPipeline();
    // On a terminal the number counts up in place; elsewhere (a log file,
    // cron mail, the journal) only the last number is written, at the end.
    const bool counting = isatty(STDOUT_FILENO) == 1;
    int32_t shown = 0;
    BulletPrefix("Retrieving message #");
    for (int32_t n = 1; n <= count; ++n) {
      const std::string number = std::to_string(n);
      const std::string uid = uids.count(n) ? uids[n] : std::string();
      if (sizes.count(n) && sizes[n] > int64_t(kMessageTextLimit)) {
        LeaveOversize(Client, Ids, *buffer, n, sizes[n], uid);
        ++kept;
        continue;
      }
      RetrieveResult got = Client.Retrieve(n, *buffer);
      if (got == RetrieveResult::Refused) {
        ending = CollectEnd::Partial;
        ++failed;
        continue;
      }
      if (counting) ConsoleText(number + std::string(number.size(), '\b'));
      shown = n;
      std::string_view text = buffer->Text();
      if (got == RetrieveResult::Endless) {
        LogEntry('!', "Message #" + number + " goes on past " + std::to_string(Client.StreamLimitBytes >> 20) +
                          " MiB without an end, left on server; session ended");
        ending = CollectEnd::Broken;
        ++failed;
        break;
      }
      if (got == RetrieveResult::TooLarge) {
        LogEntry('!', "Message #" + number + " (" + Describe(text) + ") is larger than 5 MiB, left on server");
        ++kept;
        continue;
      }
      if (got != RetrieveResult::Complete) {
        LogEntry('!', "Retrieving message #" + number + " ended early (" + RetrieveResultText(got) +
                          "), left on server");
        ending = CollectEnd::Partial;
        ++failed;
        if (!Client.ConnectionAlive()) break;
        continue;
      }
      DeferStop hold;
      const MessageIdentity id = IdentifyMessage(uid, text);
      if (Ids.SpooledBefore(id)) {
        // Spooled by a run whose deletions never took effect: delete it now.
        LogEntry('>', "Message #" + number + " was collected before, deleting it on server");
        if (!Client.Delete(n)) LogEntry('!', "Server did not confirm the deletion of message #" + number);
        ++again;
        continue;
      }
      entries.clear();
      atHand = text;
      atHandNumber = n;
      if (DeliverCollectedMessage(ctx, bounceName, text, n) != DeliveryOutcome::Spooled || entries.empty()) {
        ++kept;
        continue;
      }
      Ids.Append(entries, id);
      ++collected;
      // The next RETR goes with the DELE when the server allows it, saving a
      // round trip per message.
      const bool nextFetched = pipelining && n < count && !(sizes.count(n + 1) && sizes[n + 1] > int64_t(kMessageTextLimit));
      if (!(nextFetched ? Client.DeleteAndRequest(n, n + 1) : Client.Delete(n)))
        LogEntry('!', "Server did not confirm the deletion of message #" + number);
    }
    if (!counting && shown > 0) ConsoleText(std::to_string(shown));
  }
  ConsoleLine();
  LogEntry('>', "Collecting completed (" + std::to_string(count) + " on server, " + std::to_string(collected) +
                    " collected, " + std::to_string(kept) + " left on server, " + std::to_string(failed) +
                    " failed" + (again ? ", " + std::to_string(again) + " collected before" : "") + ")");
  return ending;
}
