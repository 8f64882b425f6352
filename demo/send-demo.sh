#!/usr/bin/env bash
# Sending mail from the demo BBS: a message written on the BBS goes out
# through qormail -S -P to a local SMTP server (aiosmtpd on 127.0.0.1),
# which shows what arrived. Runs from any directory; QOR_BIN names the
# programs (default build/bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/send-demo.py"
