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

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

namespace {

// What the run did, for its summary line in the log.
struct CollectCounts {
  int32_t Collected = 0;  // spooled and deleted on the server
  int32_t Kept = 0;       // left on the server (too large, a rule, no recipient)
  int32_t Failed = 0;     // retrievals that did not end whole
  int32_t Again = 0;      // spooled by an earlier run, deleted now
};

// Whether the loop goes on with the next message or the session is over.
enum class Step { Next, Stop };

// One run of the collection loop over the messages the server holds.
class Collection {
 public:
  Collection(tPOP3client& Client, CollectedUids& Ids, MessageTextType& Buffer);
  CollectEnd Run();

 private:
  void ListMessages();
  Step CollectMessage(int32_t n);
  // A retrieval that did not end whole: logged and counted; whether to go on.
  Step RetrievalFailed(int32_t n, RetrieveResult got);
  // Spools the message at hand and deletes it on the server.
  void SpoolAndDelete(int32_t n, std::string_view text, const MessageIdentity& id);
  bool TooLarge(int32_t n) { return Sizes.count(n) && Sizes[n] > int64_t(kMessageTextLimit); }
  void ShowNumber(int32_t n);
  void LogSummary() const;

  tPOP3client& Client;
  CollectedUids& Ids;
  MessageTextType& Buffer;
  ForwardContext Context = CollectionContext();
  const std::string BounceName = MailSettings().BounceName;
  std::vector<CollectedEntry> Entries;  // of the message at hand, written in one piece
  std::string_view AtHand;              // the message at hand and its number, for the log of a cut
  int32_t AtHandNumber = 0;
  std::map<int32_t, std::string> Uids;  // UIDL, asked once
  std::map<int32_t, int64_t> Sizes;     // LIST, asked once
  bool Pipelining = false;              // the next RETR may go with a DELE
  // On a terminal the number counts up in place; elsewhere (a log file,
  // cron mail, the journal) only the last number is written, at the end.
  const bool Counting = isatty(STDOUT_FILENO) == 1;
  int32_t Shown = 0;
  int32_t Count = 0;
  CollectEnd Ending = CollectEnd::Whole;
  CollectCounts Counts;
};

Collection::Collection(tPOP3client& Client, CollectedUids& Ids, MessageTextType& Buffer)
    : Client(Client), Ids(Ids), Buffer(Buffer) {
  Context.Spool = [this](const std::string& name, int32_t area, int32_t msgNum, std::string_view text) {
    CollectedEntry e{name, area, msgNum, std::string(text)};
    if (MayReachImportLimit(e.Text) && !AreaDecodesAttachments(area)) {
      FitOutcome fit = FitImportLimit(e.Text);
      if (fit.Cut)
        LogEntry('!', "Message #" + std::to_string(AtHandNumber) + " (" + Describe(AtHand) +
                          ") is too long for the message base: " + std::to_string(fit.LinesShortened) +
                          " line(s) cut short, its last " + std::to_string(fit.LinesDropped) +
                          " line(s) left out, with a note at its end");
    }
    Entries.push_back(std::move(e));
  };
}

CollectEnd Collection::Run() {
  Ids.Recover();
  int32_t size = 0;
  if (!Client.Stat(Count, size)) Ending = CollectEnd::Partial;
  if (Client.Flooded) {
    LogEntry('!', "POP3 server (" + MailSettings().Pop3Host + ") sends without a pause, collection ended");
    return CollectEnd::Broken;
  }
  BulletLine("Collecting mail for '" + Client.UserName + "' (" + std::to_string(Count) + " messages)");
  if (Count >= 1) {
    ListMessages();
    BulletPrefix("Retrieving message #");
    for (int32_t n = 1; n <= Count; ++n)
      if (CollectMessage(n) == Step::Stop) break;
    if (!Counting && Shown > 0) ConsoleText(std::to_string(Shown));
  }
  ConsoleLine();
  LogSummary();
  return Ending;
}

void Collection::ListMessages() {
  Client.UniqueIds(Uids);
  Client.ListSizes(Sizes);
  Pipelining = Client.CanPipeline();
}

Step Collection::CollectMessage(int32_t n) {
  const std::string uid = Uids.count(n) ? Uids[n] : std::string();
  if (TooLarge(n)) {
    LeaveOversize(Client, Ids, Buffer, n, Sizes[n], uid);
    ++Counts.Kept;
    return Step::Next;
  }
  RetrieveResult got = Client.Retrieve(n, Buffer);
  if (got == RetrieveResult::Refused) {
    Ending = CollectEnd::Partial;
    ++Counts.Failed;
    return Step::Next;
  }
  ShowNumber(n);
  if (got != RetrieveResult::Complete) return RetrievalFailed(n, got);

  std::string_view text = Buffer.Text();
  DeferStop hold;
  const MessageIdentity id = IdentifyMessage(uid, text);
  if (Ids.SpooledBefore(id)) {
    // Spooled by a run whose deletions never took effect: delete it now.
    const std::string number = std::to_string(n);
    LogEntry('>', "Message #" + number + " was collected before, deleting it on server");
    if (!Client.Delete(n)) LogEntry('!', "Server did not confirm the deletion of message #" + number);
    ++Counts.Again;
    return Step::Next;
  }
  SpoolAndDelete(n, text, id);
  return Step::Next;
}

Step Collection::RetrievalFailed(int32_t n, RetrieveResult got) {
  const std::string number = std::to_string(n);
  switch (got) {
    case RetrieveResult::Endless:
      LogEntry('!', "Message #" + number + " goes on past " + std::to_string(Client.StreamLimitBytes >> 20) +
                        " MiB without an end, left on server; session ended");
      Ending = CollectEnd::Broken;
      ++Counts.Failed;
      return Step::Stop;
    case RetrieveResult::TooLarge:
      LogEntry('!', "Message #" + number + " (" + Describe(Buffer.Text()) + ") is larger than 5 MiB, left on server");
      ++Counts.Kept;
      return Step::Next;
    default:
      LogEntry('!', "Retrieving message #" + number + " ended early (" + RetrieveResultText(got) +
                        "), left on server");
      Ending = CollectEnd::Partial;
      ++Counts.Failed;
      return Client.ConnectionAlive() ? Step::Next : Step::Stop;
  }
}

void Collection::SpoolAndDelete(int32_t n, std::string_view text, const MessageIdentity& id) {
  Entries.clear();
  AtHand = text;
  AtHandNumber = n;
  if (DeliverCollectedMessage(Context, BounceName, text, n) != DeliveryOutcome::Spooled || Entries.empty()) {
    ++Counts.Kept;
    return;
  }
  Ids.Append(Entries, id);
  ++Counts.Collected;
  // The next RETR goes with the DELE when the server allows it, saving a
  // round trip per message.
  const bool nextFetched = Pipelining && n < Count && !TooLarge(n + 1);
  if (!(nextFetched ? Client.DeleteAndRequest(n, n + 1) : Client.Delete(n)))
    LogEntry('!', "Server did not confirm the deletion of message #" + std::to_string(n));
}

void Collection::ShowNumber(int32_t n) {
  const std::string number = std::to_string(n);
  if (Counting) ConsoleText(number + std::string(number.size(), '\b'));
  Shown = n;
}

void Collection::LogSummary() const {
  LogEntry('>', "Collecting completed (" + std::to_string(Count) + " on server, " + std::to_string(Counts.Collected) +
                    " collected, " + std::to_string(Counts.Kept) + " left on server, " +
                    std::to_string(Counts.Failed) + " failed" +
                    (Counts.Again ? ", " + std::to_string(Counts.Again) + " collected before" : "") + ")");
}

}  // namespace

CollectEnd CollectNewMail(tPOP3client& Client, CollectedUids& Ids) {
  std::unique_ptr<MessageTextType> buffer;
  try {
    buffer = std::make_unique<MessageTextType>();
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }
  Collection collection(Client, Ids, *buffer);
  return collection.Run();
}
