#!/bin/sh
# Runs a test program as a user who cannot open every file: as "nobody"
# when the tests run as root (where such a test would skip itself), as the
# caller otherwise. A run that skips its test fails, so the test is never
# silently left out.
#   tools/run-unprivileged.sh PROGRAM ARGS...
set -u
if [ "$(id -u)" = 0 ]; then
  set -- setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env "$@"
fi
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if printf '%s' "$out" | grep -q '\[  SKIPPED \]'; then
  echo "run-unprivileged: the test skipped itself" >&2
  exit 1
fi
exit $rc
