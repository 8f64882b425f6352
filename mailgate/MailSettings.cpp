// The one settings record of the run.
#include "mailgate/MailOptions.h"

MailSettingsRecord& MailSettings() {
  static MailSettingsRecord settings;
  return settings;
}
