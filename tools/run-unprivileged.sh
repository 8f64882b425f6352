#!/bin/sh
# Runs a test program as a user who cannot open every file: as "nobody"
# when the tests run as root (where such a test would skip itself), as the
# caller otherwise. As root the program is first copied into a folder of
# its own that nobody can reach, since the build tree may lie below folders
# closed to other users. A run that skips its test fails, so the test is
# never silently left out.
#   tools/run-unprivileged.sh PROGRAM ARGS...
set -u
if [ "$(id -u)" = 0 ]; then
  place=$(mktemp -d) || exit 1
  trap 'rm -rf "$place"' EXIT
  chmod 755 "$place"
  cp "$1" "$place/" || exit 1
  program="$place/$(basename "$1")"
  chmod 755 "$program"
  shift
  cd "$place" || exit 1
  set -- setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env "$program" "$@"
fi
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if printf '%s' "$out" | grep -q '\[  SKIPPED \]'; then
  echo "run-unprivileged: the test skipped itself" >&2
  exit 1
fi
exit $rc
