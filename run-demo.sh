#!/usr/bin/env bash
# Builds the suite (installing what is missing) and runs the mail gateway on
# a ready-made demo BBS in demo/run/: first on its own, then collecting mail
# from a local POP3 server and tossing it into a BBS message area, then
# sending a message written on the BBS out to a local SMTP server, collecting
# mail into the demo's Squish and Hudson areas; last a telnet caller reaching a
# BBS node through qorserv -TELNET, and qormon in tmux listing that node and
# attaching to it; then qorserv -NEWS serving the demo BBS's areas to nntplib.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs the demo runs; ./run-tests.sh builds everything else.
cmake --build build --target qormail qorsetup jamdump fdbdump bbswrite qorserv qormon standin-node -j"${QOR_JOBS:-$(nproc)}"
demo/run.sh
demo/collect-demo.sh
demo/send-demo.sh
demo/charset-demo.sh
demo/toss-demo.sh
demo/telnet-demo.sh
demo/monitor-demo.sh
demo/news-demo.sh
