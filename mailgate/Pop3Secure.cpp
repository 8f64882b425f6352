// tPOP3client: capabilities, the STLS upgrade (RFC 2595) and the login of a
// collect run, which never lets the password follow a refused user name.
#include "mailgate/Pop3Client.h"
#include "mailgate/SaslResponses.h"

bool tPOP3client::AskCapabilities() {
  Capabilities.Clear();
  std::vector<std::string> lines;
  if (!Listing("CAPA", lines)) return false;
  for (const std::string& line : lines) Capabilities.Add(line);
  return true;
}

bool tPOP3client::UpgradeWithStls(const std::string& Host, std::shared_ptr<TlsContext> Context,
                                  std::string& Error) {
  if (SockDataAvailable()) Flush();
  SendStrLn("STLS");
  const bool accepted = ResponseOK(ResponseWait::ForLine);
  std::string S;
  RecvStrLn(S, InputMode::Take);
  if (!accepted) {
    Error = "refused STLS (" + LastResponse + ")";
    return false;
  }
  // Anything the server sent behind its +OK is dropped with the plain text.
  if (!StartTls(Host, std::move(Context), Error)) return false;
  AskCapabilities();
  return true;
}

bool tPOP3client::Authenticate() {
  Flush();
  std::string S;
  bool ok = true;
  if (TlsActive() && !UserName.empty() && !Password.empty() && Capabilities.OffersWith("SASL", "PLAIN")) {
    SendStrLn("AUTH PLAIN " + SaslPlainResponse(UserName, Password), "AUTH PLAIN ****");
    ok = ResponseOK(ResponseWait::ForLine);
    if (ok) RecvStrLn(S, InputMode::Take);
  } else {
    if (!UserName.empty()) {
      SendStrLn("USER " + UserName);
      ok = ResponseOK(ResponseWait::ForLine);
      if (ok) RecvStrLn(S, InputMode::Take);
    }
    if (ok && !Password.empty()) {
      SendStrLn("PASS " + Password, "PASS ****");
      ok = ResponseOK(ResponseWait::ForLine);
      if (ok) RecvStrLn(S, InputMode::Take);
    }
  }
  Flush();
  return ok && !Flooded;
}
