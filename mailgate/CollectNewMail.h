// The collection loop of the collect action: every message on the POP3
// server is fetched, given a BBS recipient, spooled and deleted on the
// server (or left there, when a rule says so or it could not be taken).
#pragma once

#include "mailgate/CollectedUids.h"
#include "mailgate/MailForward.h"
#include "mailgate/Pop3Client.h"

// The rule context of this run: mailfwd.ctl as the data-file search finds
// it, the incoming spool, the toss area and the user search.
ForwardContext CollectionContext();

// How the loop ended: every message looked at, some left unseen (the
// connection went), or the session out of step (a server sending without
// end), when no QUIT may be sent.
enum class CollectEnd { Whole, Partial, Broken };

CollectEnd CollectNewMail(tPOP3client& Client, CollectedUids& Ids);
