#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs in a fresh Debian 12 root right after apt installed kelto-focuser and
# kelto-focuser-sim there (scripts/package --check), as root, with the
# source tree beside it in /tmp/check/kelto-focuser-VERSION.  Checks what the
# packages put in place, then runs the programs as a user of them would: as
# the throwaway user "observer", with no display and nothing of the build's
# environment.  That user has neither root nor sudo; the last checks run the
# project's scripts/run and scripts/test as that user on a machine without
# the packages they need.
#
#   installed.sh VERSION
set -euo pipefail
version=$1
here=$(cd "$(dirname "$0")" && pwd)
source_tree="$here/kelto-focuser-$version"
# What scripts/run and scripts/test need on a machine that has none of it.
run_packages="cmake ninja-build g++ dpkg-dev qt6-base-dev qt6-serialport-dev"
test_packages="$run_packages libindi-dev pkgconf chromium qt6-websockets-dev man-db systemd appstream xvfb x11-utils xdotool openbox clang-format"

fail() {
  echo "installed: $*" >&2
  exit 1
}

# --- as the user ------------------------------------------------------------
if [ "${2:-}" = "--as-user" ]; then
  cd "$HOME"
  out=$(kelto-focuser --version)
  [[ $out == "kelto-focuser $version"$'\n'* ]] || fail "kelto-focuser --version printed: $out"
  grep -q 'GPL-3.0-or-later' <<<"$out" || fail "kelto-focuser --version names no licence: $out"
  echo "installed: $(head -n 2 <<<"$out" | tr '\n' ' ')"

  # The driver without a display answers a client through its network
  # interface, and connects to the simulator from its own package (the
  # connect succeeds only once the device has answered the handshake).
  kelto-sim --model 2 --link "$HOME/tty" </dev/null >sim.log 2>&1 &
  sim=$!
  kelto-focuser --port-map "2=$HOME/tty" --alpaca-port 0 --indi-port 0 >driver.log 2>&1 &
  driver=$!
  stop() {
    kill -TERM "$driver" "$sim" 2>/dev/null || true
    sed 's/^/  driver: /' driver.log
  }
  trap stop EXIT
  for _ in $(seq 1 300); do
    grep -q 'kelto-focuser ready' driver.log && break
    kill -0 "$driver" 2>/dev/null || fail "the driver ended at start-up"
    sleep 0.1
  done
  grep -q 'running headless' driver.log || fail "the driver did not start headless"
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' driver.log | head -n 1)
  [ -n "$port" ] || fail "the driver's network interface did not come up"
  # request METHOD PATH [BODY]: the answer's body.
  request() {
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %s\r\n\r\n%s' \
      "$1" "$2" "$port" "${#3}" "$3" >&3
    sed '1,/^\r$/d' <&3
    exec 3<&-
  }
  answer=$(request PUT /api/v1/focuser/0/connected 'Connected=True&ClientID=1&ClientTransactionID=1')
  grep -q '"ErrorNumber":0' <<<"$answer" || fail "the connect was answered: $answer"
  answer=$(request GET '/api/v1/focuser/0/connected?ClientID=1&ClientTransactionID=2' '')
  grep -q '"Value":true' <<<"$answer" || fail "Connected was answered: $answer"
  echo "installed: the driver runs headless and connects to the simulator for a client of its network interface"
  trap - EXIT
  kill -TERM "$driver"
  status=0
  wait "$driver" || status=$?
  kill -TERM "$sim"
  [ "$status" = 0 ] || { stop; fail "the driver ended with $status on SIGTERM"; }

  # An INDI program finds the focuser in the driver list, and its server
  # starts the program the list names through pipes: it answers as the
  # device the list labels, and ends when its input closes.
  list=/usr/share/indi/indi_kelto_focuser.xml
  program=$(sed -n 's|.*<driver name="[^"]*">\([^<]*\)</driver>.*|\1|p' "$list")
  label=$(sed -n 's|.*<device label="\([^"]*\)".*|\1|p' "$list")
  [ "$program" = indi_kelto_focuser ] || fail "$list names the program \"$program\""
  command -v "$program" >/dev/null || fail "$program is not on the PATH"
  status=0
  out=$({ printf '<getProperties version="1.7"/>\n'; sleep 3; } |
    XDG_CONFIG_HOME="$HOME/indi-server" "$program" 2>indi.log) || status=$?
  [ "$status" = 0 ] || { sed 's/^/  driver: /' indi.log; fail "$program ended with $status"; }
  grep -qF "<defTextVector device=\"$label\" name=\"DRIVER_INFO\"" <<<"$out" ||
    { sed 's/^/  driver: /' indi.log; fail "$program did not define $label's DRIVER_INFO: $out"; }
  echo "installed: $list lists $label; $program answers an INDI server through its pipes"

  # The project's scripts on a machine without their packages, for a user
  # who cannot install them: each names what it misses and the one command
  # that installs it, and stops with status 2.
  cp -r "$source_tree" "$HOME/src"
  cd "$HOME/src"
  for row in "scripts/run:$run_packages" "scripts/test:$test_packages"; do
    script=${row%%:*} packages=${row#*:}
    status=0
    message=$("$script" 2>&1) || status=$?
    [ "$status" = 2 ] || fail "$script ended with $status: $message"
    grep -qxF "These Debian packages are missing: $packages" <<<"$message" ||
      fail "$script named other packages: $message"
    grep -qxF "  apt-get install --no-install-recommends $packages" <<<"$message" ||
      fail "$script gave no command to install them: $message"
    echo "installed: $script as a user without sudo: status 2, names the missing packages and the command"
    [ "$script" = scripts/run ] && sed 's/^/    /' <<<"$message"
  done
  exit 0
fi

# --- as root ------------------------------------------------------------------
dpkg -S /usr/bin/kelto-sim | grep -q '^kelto-focuser-sim:' || fail "kelto-sim is not kelto-focuser-sim's"
! dpkg -L kelto-focuser | grep -q 'kelto-sim' || fail "the driver's package carries the simulator"
[ -f /usr/lib/systemd/user/kelto-focuser.service ] || fail "the user unit is not installed"
if ls /etc/systemd/user/*/kelto-focuser.service >/dev/null 2>&1; then
  fail "installing the package enabled the user unit"
fi
for file in /usr/bin/indi_kelto_focuser /usr/share/indi/indi_kelto_focuser.xml; do
  dpkg -S "$file" | grep -q '^kelto-focuser:' || fail "$file is not kelto-focuser's"
done
echo "installed: kelto-sim from kelto-focuser-sim; the user unit installed, enabled for nobody"
! command -v sudo >/dev/null || fail "this root has sudo"

echo 'observer:x:1001:1001:throwaway user:/home/observer:/bin/bash' >>/etc/passwd
echo 'observer:x:1001:' >>/etc/group
mkdir -p /home/observer
chown observer:observer /home/observer
runuser -u observer -- env -i PATH=/usr/bin:/bin HOME=/home/observer LANG=C.UTF-8 \
  bash "$0" "$version" --as-user

# The command the scripts gave installs what they named.
# shellcheck disable=SC2086
apt-get install --simulate --no-install-recommends $test_packages >/dev/null || fail "apt cannot install the packages the scripts named"
echo "installed: apt can install every package the scripts named"
