/*
 * The reply to CAPABILITIES is made in two steps: the session describes its present state, and
 * AppendCapabilities turns that state into lines. The state is taken anew for each command, so a
 * login shows in the next list.
 */
#include "server/NntpCapabilities.h"

#include "text/InternetText.h"
#include "server/NntpSession.h"
#include "server/ServerState.h"

void AppendCapabilities(const CapabilityState& S, std::string& Out) {
  AppendLine("101 Capability list:", Out);
  AppendLine("VERSION 2", Out);
  AppendLine("READER", Out);
  if (S.PostingPossible) AppendLine("POST", Out);
  AppendLine("LIST ACTIVE ACTIVE.TIMES NEWSGROUPS OVERVIEW.FMT HEADERS", Out);
  AppendLine("OVER MSGID", Out);
  AppendLine("HDR", Out);
  AppendLine("NEWNEWS", Out);
  if (S.TlsOffered && !S.TlsActive) AppendLine("STARTTLS", Out);
  // No offer after a login, nor on a plain connection while LoginNeedsTls is set.
  if (!S.LoggedIn && (S.TlsActive || !S.LoginNeedsTls)) AppendLine("AUTHINFO USER", Out);
  AppendLine(std::string("IMPLEMENTATION QorBBS news server ") + kServerVersion, Out);
  Out += ".\r\n";
}

// --- The session's command ---

CapabilityState NntpSession::Capabilities() const {
  CapabilityState state;
  state.PostingPossible = PostingChanceNow() == PostingChance::Possible;
  state.LoggedIn = Authenticated;
  return state;
}

void NntpSession::DoCapabilities(const std::string&, tMessageBase*, std::string& Out) {
  AppendCapabilities(Capabilities(), Out);
}
