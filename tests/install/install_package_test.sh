#!/usr/bin/env bash
# The Debian package on this machine, as a member would use it: the package is made from the
# build (cpack) and installed with apt-get; a throw-away ordinary user starts
# /usr/bin/talvesso-server (offscreen) against the stand-in backend and test server.
#  1. With only svr_addr.cfg and chk_addr.cfg in $XDG_DATA_HOME/talvesso/, the program talks to
#     the backend named there, records that folder as its own and creates share.dat in it,
#     readable by its owner only; nothing lands beside the installed program.
#  2. With the settings seeded there (automatic login and sharing, one shared folder), it logs
#     in and shares by itself, and a peer downloads a file byte for byte.
#  3. After apt-get purge no path of the package is left, and the user owns nothing outside
#     their own folders.
# Needs root (apt-get, useradd); without it the test is skipped (exit code 77).
#
# Usage: install_package_test.sh BUILD_DIR
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root"
  exit 77
fi
build=$(realpath "$1")
bin=$build/bin
package=talvesso-server
installed=/usr/bin/talvesso-server

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "FAIL: $package is already installed here; the test installs and removes it itself"
  exit 1
fi

work=$(mktemp -d /tmp/talvesso-install-test.XXXXXX)
chmod 755 "$work"
user=tvinst$$
pids=()
user_made=0
package_installed=0
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ $package_installed -eq 1 ]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=600 "$package" >/dev/null 2>&1 || true
  fi
  if [ $user_made -eq 1 ]; then
    # The throw-away user runs nothing but what this test started; userdel refuses while
    # any of it still runs.
    for pid in $(ps -o pid= -u "$user" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    sleep 0.5
    userdel --remove "$user" 2>/dev/null || echo "warning: could not remove the user $user"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT  # a stopped test still removes the package and the user
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_until() {  # seconds, command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}
backend_log() { curl -s --max-time 10 "$backend/_log"; }
# (Read whole first: with pipefail, grep -q ending the pipe early would fail the curl.)
backend_saw() { local log; log=$(backend_log); grep -q "\"target\": \"$1" <<<"$log"; }

# The package, made from this build the way scripts/package makes it from a clean tree.
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/cpack/${package}_*.deb)
echo "package: $(basename "$deb")"

# Which of the package's folders exist already (they stay after the purge).
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths"
while read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/existed-before"

# Every dependency must already be on the machine: apt-get may install this package only and
# never download (nothing reaches the Internet).
export DEBIAN_FRONTEND=noninteractive
apt_install=(apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb")
others=$("${apt_install[@]}" --simulate | sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vx "$package" || true)
if [ -n "$others" ]; then
  echo "FAIL: installing the package would download: $others"
  exit 1
fi
"${apt_install[@]}" >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; exit 1; }
package_installed=1
dpkg -L "$package" | grep -v '^/\.$' >"$work/dpkg-list"
[ -x "$installed" ] || { echo "FAIL: $installed not installed"; exit 1; }

useradd --create-home --user-group --shell /usr/sbin/nologin "$user"
user_made=1
home=$(getent passwd "$user" | cut -d: -f6)
data_home=$home/data  # not the default ~/.local/share: the program must follow the variable
folder=$data_home/talvesso
runtime=$work/runtime
install -d -o "$user" -g "$user" -m 700 "$runtime"
# setpriv and env replace themselves with the command: a background start's $! is the program.
user_session=(setpriv --reuid="$user" --regid="$user" --init-groups
  env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8
  XDG_DATA_HOME="$data_home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen)
as_user() { "${user_session[@]}" "$@"; }
as_user test ! -w "$(dirname "$installed")" || fail "the install folder is writable by the user"

# The stand-ins on loopback: the backend (the member and a peer), the network test server.
"$bin/devbackend" --port 0 --member demo:demo1234:1001:25000 --member peer:peerpw:2002:5000 \
  --store "$work/backend" >"$work/devbackend.log" 2>&1 &
pids+=($!)
wait_until 20 grep -q "listening on" "$work/devbackend.log" || { cat "$work/devbackend.log"; exit 1; }
backend=$(sed -n 's|^devbackend listening on \(http://127.0.0.1:[0-9]*\)/.*|\1|p' "$work/devbackend.log")
"$bin/nettestd" --port 0 >"$work/nettestd.log" 2>&1 &
pids+=($!)
wait_until 20 grep -q "listening on" "$work/nettestd.log" || { cat "$work/nettestd.log"; exit 1; }
check_port=$(sed -n 's/^nettestd listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/nettestd.log" | head -1)

share_port=0
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if ! ss -Htln "sport = :$candidate" | grep -q .; then share_port=$candidate; break; fi
done
[ $share_port -ne 0 ] || { echo "FAIL: no free port"; exit 1; }

as_user mkdir -p "$folder" "$home/share/sub"
printf '%s/\n' "$backend" | as_user tee "$folder/svr_addr.cfg" >/dev/null
printf '127.0.0.1:%s\n' "$check_port" | as_user tee "$folder/chk_addr.cfg" >/dev/null
head -c $((2 * 1024 * 1024 + 777)) /dev/urandom | as_user tee "$home/share/sub/data.bin" >/dev/null

start_program() {  # log file
  "${user_session[@]}" "$installed" >"$1" 2>&1 &
  program=$!
  pids+=($program)
}
stop_program() {
  kill -TERM "$program" 2>/dev/null || true
  wait_until 20 bash -c "! kill -0 $program 2>/dev/null" || kill -9 "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}

# 1. First start: the program folder is $XDG_DATA_HOME/talvesso/.
start_program "$work/program-1.log"
wait_until 60 backend_saw "/get_server_ver.php" ||
  fail "no update check at the backend named in $folder/svr_addr.cfg"
wait_until 30 test -s "$folder/share.dat" || fail "no share.dat in $folder"
if [ -f "$folder/share.dat" ]; then
  mode=$(stat -c %a "$folder/share.dat")
  owner=$(stat -c %U "$folder/share.dat")
  [ "$mode" = 600 ] || fail "share.dat has mode $mode"
  [ "$owner" = "$user" ] || fail "share.dat belongs to $owner"
fi
registry=$home/.config/talvesso.conf
wait_until 10 test -f "$registry" || true
grep -qx "dir=$folder/" "$registry" 2>/dev/null ||
  fail "the recorded program folder is not $folder/: $(cat "$registry" 2>/dev/null)"
stop_program
for name in share.dat fshare.dat fshare.txt; do
  [ ! -e "/usr/bin/$name" ] || fail "/usr/bin/$name was made beside the installed program"
done

# 1b. Run by root, whose bin folder is writable, the installed program still keeps its files in
#     the data folder, never beside itself.
root_data=$work/root-data
install -d -m 700 "$work/root-runtime"
env -i HOME="$work" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_DATA_HOME="$root_data" \
  XDG_RUNTIME_DIR="$work/root-runtime" XDG_CONFIG_HOME="$work/root-config" QT_QPA_PLATFORM=offscreen \
  "$installed" >"$work/program-root.log" 2>&1 &
program=$!
pids+=($program)
wait_until 30 test -s "$root_data/talvesso/share.dat" || fail "run by root: no share.dat in $root_data/talvesso"
stop_program
for name in share.dat fshare.dat; do
  [ ! -e "/usr/bin/$name" ] || fail "run by root: /usr/bin/$name was made beside the program"
done

# 2. Seeded settings: it logs in and shares by itself; a peer downloads.
as_user "$bin/talvesso-demo-seed" --folder "$folder" --name "설치 시험" --port "$share_port" \
  --id demo --password demo1234 --max-conn 5 --auto --share "시험 공유=$home/share" ||
  fail "seeding the settings failed"
start_program "$work/program-2.log"
if wait_until 120 backend_saw "/set_server_status.php?[^\"]*status=1"; then
  backend_saw "/set_server_status.php?[^\"]*port=$share_port&" ||
    fail "the program reported another port than $share_port"
  backend_saw "/login_user.php" || fail "no login at the backend"
  backend_saw "/save_share_files.php" || fail "no catalogue upload"
  wait_until 30 bash -c "ss -Htln 'sport = :$share_port' | grep -q ." || fail "nothing listens on $share_port"
  "$bin/peerget" --port "$share_port" --id peer --path "$home/share/sub/data.bin" \
    --out "$work/downloaded.bin" >"$work/peerget.log" 2>&1 || true
  grep -q complete "$work/peerget.log" || fail "download incomplete: $(cat "$work/peerget.log")"
  cmp -s "$home/share/sub/data.bin" "$work/downloaded.bin" ||
    fail "the downloaded file differs from the shared one"
  [ -s "$folder/fshare.txt" ] || fail "no catalogue fshare.txt in $folder"
else
  fail "the program did not start sharing by itself"
  echo "--- program output"; cat "$work/program-2.log"
  echo "--- backend log"; backend_log | grep '"target"'
fi
stop_program

# 3. Purge; then nothing of the package is left, and the user owns nothing outside their
#    own folders (home and the session's runtime folder).
apt-get purge -y -qq -o DPkg::Lock::Timeout=600 "$package" >"$work/apt-purge.log" 2>&1 ||
  { cat "$work/apt-purge.log"; fail "apt-get purge failed"; }
package_installed=0
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" &&
  fail "$package still known to dpkg: $(dpkg-query -W -f='${Status}' "$package")"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  grep -qxF "$path" "$work/existed-before" || fail "left after purge: $path"
done <"$work/dpkg-list"
# (find also ends non-zero when a file of someone else vanishes under it: only its list counts.)
stray=$( (find /etc /usr /var /opt /srv /tmp /root /home -xdev \
            \( -path "$home" -o -path "$runtime" \) -prune -o -user "$user" -print 2>/dev/null ||
          true) | head)
[ -z "$stray" ] || fail "the user's program left files outside their folders: $stray"

[ $failures -eq 0 ] || exit 1
echo "install test ok: installed, shared from $folder, downloaded, purged clean"
