#!/usr/bin/env bash
# Mail collected and tossed into the demo BBS's Squish and Hudson areas, each
# listed with jamdump -t, the Squish area also by the husky MsgAPI (smapi,
# built into a temporary folder). Runs from any directory; QOR_BIN names the
# programs (default build/bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/toss-demo.py"
