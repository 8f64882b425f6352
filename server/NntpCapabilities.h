// The CAPABILITIES list: what the server does for a session in its present
// state (posting possible, logged in, TLS active or offered), one function
// of that state so that every feature adds its own lines in one place.
#pragma once

#include <string>

struct CapabilityState {
  bool PostingPossible = false;  // some group takes a post from this session now
  bool LoggedIn = false;         // AUTHINFO succeeded: no more AUTHINFO offered
  bool TlsActive = false;        // the connection is encrypted
  bool TlsOffered = false;       // STARTTLS may be given
  bool LoginNeedsTls = false;    // AUTHINFO only once TLS is active
};

// The 101 reply and its lines, up to the final ".".
void AppendCapabilities(const CapabilityState& State, std::string& Out);
