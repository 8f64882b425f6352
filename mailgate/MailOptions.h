// The run settings of qormail, filled from the command line before any action
// runs and read-only afterwards. Every mail action reads them through
// MailSettings().
#pragma once

#include <cstdint>
#include <string>

#include "net/ServerAddress.h"

// Bit flags of MailSettingsRecord::Actions.
enum MailAction : uint8_t {
  ActionCollect = 1,  // -R
  ActionPost = 2,     // -P
  ActionToss = 4,     // -T
  ActionScan = 8,     // -S
};

struct MailSettingsRecord {
  uint8_t Actions = 0;          // set of MailAction bits
  int32_t TossArea = 0;         // -A
  int32_t ScanArea = 0;         // -C
  std::string BounceName;       // -B; starts as the sysop's name
  std::string UserName;         // -U, before the first "@"
  std::string Password;         // -U, after the first "@" (or QORMAIL_POP3_PASSWORD)
  std::string Pop3Host;         // -H
  int32_t Pop3Port = 110;       // -H, after ":"
  TlsMode Pop3Tls = TlsMode::Opportunistic;  // -Hpop3s:// or -Hpop3://
  std::string SmtpHost;         // -I
  int32_t SmtpPort = 25;        // -I, after ":"
  TlsMode SmtpTls = TlsMode::Opportunistic;  // -Ismtps:// or -Ismtp://
  std::string SmtpUser;         // -W, before the last "@"
  std::string SmtpPassword;     // -W, after it (or QORMAIL_SMTP_PASSWORD, or netrc)
  bool SmtpCredentialsGiven = false;  // a -W was given
  std::string DomainName;       // -E
  std::string DisclaimerFile;   // -D
  int32_t MaxSendTries = 20;    // no switch

  bool Requested(MailAction a) const { return (Actions & a) != 0; }
};

// The one process-wide settings record.
MailSettingsRecord& MailSettings();

// Spool and lock names; bare names, so they live in the current directory.
inline constexpr const char* kLockSemaphore = "runmail.lck";
inline constexpr const char* kOutgoingSpool = "emailout.qor";
inline constexpr const char* kIncomingSpool = "email_in.qor";
