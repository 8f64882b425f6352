// The state every thread of qorserv shares besides the session table: the
// enabled services, the options of the command line and the flags that the
// keyboard, accept and session threads poll.
#pragma once

#include <atomic>
#include <cstdint>

// Bits of the service set, as the command line fills it.
enum ServiceBit : uint32_t { kServiceNews = 1, kServiceIdent = 2, kServiceTelnet = 4 };

struct ServerOptions {
  uint32_t Services = 0;        // ServiceBit set
  bool NoDns = false;           // peers shown by address, no reverse lookups
  bool LowLoad = false;         // NNTP pauses after each article and overview line
  bool QorMonOnTelnet = false;  // nodes of the telnet gateway get the monitor switch
};

struct ServerFlags {
  // The operator confirmed shutdown, a stop signal came or a fatal error
  // happened: accept threads end, sessions are asked to end.
  std::atomic<bool> QuitRequested{false};
  // The keyboard thread handles a key; the session list is not redrawn meanwhile.
  std::atomic<bool> KeyboardBusy{false};
  // A session started or ended: redraw the session list at the next look.
  std::atomic<bool> ScreenUpdate{false};
  // No terminal: nothing is drawn, no key is read, status goes out as lines.
  std::atomic<bool> Headless{true};
};

ServerOptions& Options();
ServerFlags& Flags();

inline constexpr const char* kServerVersion = "0.10.rc1";
