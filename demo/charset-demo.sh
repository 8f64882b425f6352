#!/usr/bin/env bash
# Character sets both ways: a UTF-8 mail with an encoded subject collected
# and shown as the BBS shows it, and a reply with umlauts sent out in UTF-8
# with In-Reply-To (dovecot and aiosmtpd on 127.0.0.1). QOR_BIN names the
# programs (default build/bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/charset-demo.py"
