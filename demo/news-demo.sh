#!/usr/bin/env bash
# The demo BBS's areas as newsgroups: qorserv -NEWS on a high port of
# 127.0.0.1, read and posted to with Python's nntplib. With --serve the
# server stays up for tin or slrn until Ctrl-C. QOR_BIN names the programs
# (default build/bin), QOR_NEWS_PORT the port (default: a free one).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec /usr/bin/python3 -W ignore::DeprecationWarning "$here/news-demo.py" "$@"
