#!/usr/bin/env bash
# Collecting mail on the demo BBS: a local dovecot with a few messages,
# qormail -R -T against it, the BBS area shown with jamdump, dovecot stopped.
# Runs from any directory; QOR_BIN names the programs (default build/bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/collect-demo.py"
