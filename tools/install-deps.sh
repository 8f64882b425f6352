#!/usr/bin/env bash
# Installs what building and testing the suite needs on Debian, when it is
# missing: the compiler tool chain, GoogleTest, the real peers the
# end-to-end tests talk to (a POP3 server, an SMTP sink, a JAM writer, a
# reference IDENT server), and what checks the operator's side: the manual
# page linters (mandoc, groff), the Debian package tools (dpkg-dev for
# dpkg-shlibdeps) and systemd-analyze for the example unit.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build make
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 tmux procps util-linux strace
  dovecot-core dovecot-pop3d python3-aiosmtpd crashmail inetutils-telnet
  oidentd binutils slrn tin suck sinntp
  mandoc groff-base man-db dpkg-dev systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
