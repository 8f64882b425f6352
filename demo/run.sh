#!/usr/bin/env bash
# Builds the demo BBS in demo/run/ from demo/demo-bbs.txt and runs qormail
# on it, then shows the system log it wrote.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "${QOR_BIN:-$here/../build/bin}" && pwd)"
run="$here/run"

rm -rf "$run"
mkdir -p "$run"
"$bin/qorsetup" "$here/demo-bbs.txt" "$run"

cd "$run"
echo "=== qormail on the demo BBS in $run"
status=0
QORBBS="$run" "$bin/qormail" "$@" || status=$?
echo "=== qormail ended with exit code $status"
if [ -e semaphore/runmail.lck ]; then
  echo "!!! the lock semaphore was left behind"
  status=1
fi
echo "=== system log ($run/logs/qorbbs.log)"
cat logs/qorbbs.log
exit "$status"
