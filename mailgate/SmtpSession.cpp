// tSMTPclient: the opening of an extended session: EHLO and its keyword
// lines, the STARTTLS upgrade and AUTH. Reply texts go to the log; the
// password and its encodings never do (the debug hook sees "****").
#include "mailgate/SmtpClient.h"
#include "mailgate/SaslResponses.h"
#include "text/TransferEncodings.h"

bool tSMTPclient::Ehlo(const std::string& Domain) {
  Capabilities.Clear();
  Extended = false;
  FirstInSession = false;
  if (SockDataAvailable()) FlushInput();
  SendStrLn("EHLO " + Domain);
  std::vector<std::string> lines;
  ReplyLines = &lines;
  int32_t code = 0;
  const bool ok = CheckReply(code, {250});
  ReplyLines = nullptr;
  if (!ok) return false;
  // The first line greets; each one after it names an extension.
  for (size_t i = 1; i < lines.size(); ++i) Capabilities.Add(SmtpReplyText(lines[i]));
  Extended = true;
  FirstInSession = true;
  return true;
}

bool tSMTPclient::UpgradeWithStartTls(const std::string& Host, const std::string& Domain,
                                      std::shared_ptr<TlsContext> Context, std::string& Error) {
  SendStrLn("STARTTLS");
  int32_t code = 0;
  if (!CheckReply(code, {220})) {
    Error = ReplyMissing ? "no reply to STARTTLS" : "refused STARTTLS: \"" + LastReply.substr(0, 200) + "\"";
    return false;
  }
  // Whatever came behind the 220 is dropped with the plain text; what the
  // server said it can do is asked again inside TLS.
  if (!StartTls(Host, std::move(Context), Error)) return false;
  if (!Ehlo(Domain)) {
    Error = "refused EHLO inside TLS: \"" + LastReply.substr(0, 200) + "\"";
    return false;
  }
  return true;
}

bool tSMTPclient::Authenticate(const std::string& User, const std::string& Password, std::string& Error) {
  int32_t code = 0;
  auto refused = [&] {
    Error = ReplyMissing ? "no reply to AUTH" : "refused authentication for " + User + ": \"" +
                                                    LastReply.substr(0, 200) + "\"";
    return false;
  };
  if (Capabilities.OffersWith("AUTH", "PLAIN")) {
    SendStrLn("AUTH PLAIN " + SaslPlainResponse(User, Password), "AUTH PLAIN ****");
    return CheckReply(code, {235}) || refused();
  }
  if (Capabilities.OffersWith("AUTH", "LOGIN")) {
    SendStrLn("AUTH LOGIN");
    if (!CheckReply(code, {334})) return refused();
    SendStrLn(EncodeBase64(User, Base64Lines::None));
    if (!CheckReply(code, {334})) return refused();
    SendStrLn(EncodeBase64(Password, Base64Lines::None), "****");
    return CheckReply(code, {235}) || refused();
  }
  Error = "offers no login qormail speaks (AUTH PLAIN or LOGIN)";
  return false;
}
