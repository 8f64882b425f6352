// Reloading what qorserv reads at start-up, without a restart: SIGHUP and the
// menu's " Reload news ". The server keeps running and its sessions go on;
// what failed to load keeps its old state, with a "!" line saying so.
#pragma once

#include <functional>
#include <string>

// One more thing to reload, run after the built-in steps (the newsgroups and
// settings of the news server, the character maps). A service that holds
// something loaded once adds it when it is prepared; a TLS certificate, once
// a service has one, plugs in here. Step returns false with Error set when
// the old state stays.
void AddReloadStep(const std::string& Name, std::function<bool(std::string& Error)> Step);

// Every step, one reload at a time; Cause is logged ("SIGHUP").
void ReloadServer(const std::string& Cause);
// The menu's reload: the newsgroups only, under the same guard.
void ReloadNews();
