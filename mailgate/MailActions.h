// The four actions of qormail, run by the driver in the fixed order scan,
// collect, post, toss, each only when requested on the command line.
#pragma once

#include <cstdint>
#include <string>

// scan: new messages of the scan area into the outgoing spool file.
void CollectNewArticles(int32_t AreaNum, const std::string& FileName);
// collect: mail from the POP3 server into the incoming spool file.
void CollectMail(const std::string& UserName, const std::string& Password);
// post: the outgoing spool file through the SMTP server.
void PostMail();
// toss: the incoming spool file into the message areas.
void TossIncoming(const std::string& FileName);
