#!/usr/bin/env bash
# A telnet call on the demo BBS: qorserv -TELNET on a free high port, a
# caller reaching the stand-in node, the system log of the call.
# Runs from any directory; QOR_BIN names the programs (default build/bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/telnet-demo.py"
