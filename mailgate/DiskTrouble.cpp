/*
 * Tells whether the disk failed since a given moment by comparing failure serials, and remembers
 * for the run that trouble was reported.
 */
#include "mailgate/DiskTrouble.h"

#include "mailgate/MailConsole.h"
#include "platform/DiskFailure.h"
#include "runtime/SystemLog.h"

namespace {
bool Reported = false;
}  // namespace

uint64_t DiskFailureMark() { return LastDiskFailure().Serial; }

bool DiskFailedSince(uint64_t mark) { return LastDiskFailure().Serial > mark; }

std::string LastDiskFailureText() { return DiskFailureText(LastDiskFailure()); }

void ReportDiskTrouble(const std::string& what) {
  // Fetched before any output, because writing the log line can fail too and become the last
  // failure.
  const std::string failure = LastDiskFailureText();
  const std::string text = failure.empty() ? what : what + ": " + failure;
  ConsoleLine();
  BulletLine(text);
  LogEntry('!', text);  // a full disk may refuse this line too
  Reported = true;
}

bool DiskTroubleReported() { return Reported; }
