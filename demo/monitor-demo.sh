#!/usr/bin/env bash
# The node monitor on the demo BBS: qorserv -TELNET -XM with one caller on
# a stand-in node, and qormon in a tmux window listing the node, attaching
# to it and typing a line there; the screens are shown as they go.
# Runs from any directory; QOR_BIN names the programs (default build/bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/monitor-demo.py"
