#!/usr/bin/env bash
# Builds the suite (installing what is missing) and runs the mail gateway on
# a ready-made demo BBS in demo/run/: first on its own, then collecting mail
# from a local POP3 server and tossing it into a BBS message area, then
# sending a message written on the BBS out to a local SMTP server.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${QOR_JOBS:-2}"
demo/run.sh
demo/collect-demo.sh
demo/send-demo.sh
demo/news-demo.sh
