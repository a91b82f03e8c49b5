#!/usr/bin/env bash
# The Windows agent end to end under Wine, as a member would set it up from the zip: the zip is
# made and unpacked into a folder (its program folder: a portable copy keeps its files beside
# itself), pointed at the Linux stand-ins on loopback, set up with its own verbs (login, name,
# port, a shared folder, the page's password), then run in console mode. The Linux peerget
# downloads a whole file and the rest of another from an offset (compared byte for byte), a file
# outside the shared folder is refused, the page signs in with the password the verb set, the
# verbs reach the running agent through its control pipe (status, config, the web verb's one-time
# link, share stop and start), the backend gets the download starts and volume reports, and Ctrl+C (SIGINT, which Wine turns into
# the console's CTRL_C_EVENT) ends the agent with status 0 after its status-0 report.
#
# Usage: tests/windows/agent_e2e.sh [windows-bin] [linux-bin]
#   windows-bin  default build-windows/bin (talvesso-agent.exe)
#   linux-bin    default build/bin (devbackend, nettestd, peerget)
# Exit 0 passed, 1 failed, 77 skipped (the reason on the "skipped:" line).
# TALVESSO_KEEP_E2E=1 keeps the work folder, with the backend's request log and state.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
win_bin=${1:-build-windows/bin}
linux_bin=${2:-build/bin}

export WINEARCH=win64
export WINEPREFIX=${TALVESSO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/talvesso-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY TALVESSO_PROGRAM_FOLDER
# Korean arguments reach the Windows side through the Unix locale.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in *UTF-8*|*utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac
wine=$(command -v wine64 || command -v wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

skip() { echo "skipped: agent_e2e ($*)"; exit 77; }
for tool in devbackend nettestd peerget; do
  [ -x "$linux_bin/$tool" ] ||
    skip "no $linux_bin/$tool: cmake --build build --target devbackend nettestd peerget"
done
[ -f "$win_bin/talvesso-agent.exe" ] || skip "no $win_bin/talvesso-agent.exe: scripts/build-windows"
for tool in zip unzip curl python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing: scripts/install-deps"
done

registry_key='HKCU\Software\talvesso'
work=$(mktemp -d)
pids=()
agent_pid=""
cleanup() {
  [ -n "${TALVESSO_KEEP_E2E:-}" ] && [ -n "${backend:-}" ] &&
    curl -fsS --max-time 5 "${backend}_log" >"$work/backend_log.json" 2>/dev/null &&
    curl -fsS --max-time 5 "${backend}_state" >"$work/backend_state.json" 2>/dev/null
  [ -z "$agent_pid" ] || kill -KILL "$agent_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  # The values the agent keeps in the prefix's registry go with the run.
  timeout 30 "$wine" reg delete "$registry_key" /f >/dev/null 2>&1
  # Wine's own helpers (services, conhost) go with the server.
  "$wineserver" -k >/dev/null 2>&1
  [ -n "${TALVESSO_KEEP_E2E:-}" ] && echo "agent_e2e: kept $work" || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
why=""  # shown under the next failed check
check() {  # description, then the command that must succeed
  local what=$1; shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "  FAILED: $what"
    [ -z "$why" ] || sed 's/^/    /' <<<"$why"
    failures=$((failures + 1))
  fi
  why=""
}
die() {
  echo "  FAILED: $*"
  echo "  --- agent log ---"; tail -n 30 "$work/agent.log" 2>/dev/null | sed 's/^/  /'
  echo "agent_e2e: failed"
  exit 1
}
wait_until() {  # seconds, command: polls every 0.3 s
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.3
  done
}
listening_port() { sed -n 's/.*listening on [^ ]*:\([0-9][0-9]*\).*/\1/p' "$1" | head -n1; }
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
start=$SECONDS

# The zip, unpacked as a member would.
zip_path=$(scripts/package-windows --no-build --bin "$win_bin" "$work/zip" | tail -n1) ||
  die "scripts/package-windows"
unzip -q "$zip_path" -d "$work/unpacked" || die "unzip $zip_path"
app=$work/unpacked/talvesso-agent
exe=$app/talvesso-agent.exe
check "the zip holds the agent and README-ko.txt" test -f "$exe" -a -f "$app/README-ko.txt"
check "README-ko.txt is UTF-8 with a byte order mark and CRLF line ends" python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
lines = data[3:].split(b"\n")[:-1]
sys.exit(not (data.startswith(b"\xef\xbb\xbf") and lines and all(l.endswith(b"\r") for l in lines)
              and "로그인".encode() in data))' "$app/README-ko.txt"

# The stand-ins.
"$linux_bin/devbackend" --port 0 --member demo:demo1234:1001:25000 --member peer:peerpw:2002:500 \
  --cost 16,2 --store "$work/store" >"$work/devbackend.log" 2>&1 &
pids+=($!)
"$linux_bin/nettestd" --port 0 >"$work/nettestd.log" 2>&1 &
pids+=($!)
wait_until 10 grep -q "listening on" "$work/devbackend.log" || die "devbackend did not start"
wait_until 10 grep -q "listening on" "$work/nettestd.log" || die "nettestd did not start"
backend="http://127.0.0.1:$(listening_port "$work/devbackend.log")/"
printf '%s\r\n' "$backend" >"$app/svr_addr.cfg"
printf '127.0.0.1:%s\r\n' "$(listening_port "$work/nettestd.log")" >"$app/chk_addr.cfg"

# What the backend logged, filtered by path, as JSON lines.
requests() {
  curl -fsS --max-time 5 "${backend}_log" | python3 -c '
import json, sys
for entry in json.load(sys.stdin):
    if entry.get("path") == sys.argv[1]:
        print(json.dumps({"q": entry.get("query", {}), "f": entry.get("form", {})}, ensure_ascii=False))
' "$1"
}
count_requests() { requests "$1" | wc -l; }

# The shared folder: two files with bytes no two runs share.
mkdir -p "$work/share/sub" "$work/downloads"
head -c $((3 * 1024 * 1024 + 5000)) /dev/urandom >"$work/share/whole.bin"
head -c $((2 * 1024 * 1024 + 321)) /dev/urandom >"$work/share/sub/resume.bin"
echo "a shared folder" >"$work/share/readme.txt"
# Wine's drive Z: is the Unix root.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# A first start on this Windows: nothing of an earlier run in the registry.
timeout 30 "$wine" reg delete "$registry_key" /f >/dev/null 2>&1

# The member's set-up, with the agent's own verbs and no --folder (the zip's folder is used).
verb() {  # stdin for the verb, then its arguments; prints its output, returns its status
  local input=$1; shift
  printf '%s\n' "$input" | timeout --kill-after=5 60 "$wine" "$exe" "$@" 2>&1 | tr -d '\r'
  return "${PIPESTATUS[1]}"
}
share_port=$(free_port)
web_port=$(free_port)
out=$(verb wrong login demo --password-stdin); rc=$?
check "a wrong password is refused (status 1)" test "$rc" = 1
out=$(verb demo1234 login demo --password-stdin); rc=$?
check "login with the right password (status 0): $out" test "$rc" = 0
out=$(verb "" config name "데모 서버"); rc=$?
check "config name (status 0): $out" test "$rc" = 0
for setting in "port $share_port" "upnp 0" "web-port $web_port"; do
  # shellcheck disable=SC2086
  out=$(verb "" config $setting); rc=$?
  check "config $setting (status 0): $out" test "$rc" = 0
done
out=$(verb "" folders add 공유 "$(winpath "$work/share")"); rc=$?
check "folders add (status 0): $out" test "$rc" = 0
out=$(verb "" folders add 없음 "$(winpath "$work/missing")"); rc=$?
check "a folder that does not exist is refused (status 2)" test "$rc" = 2
out=$(verb pagepass1 web-password --password-stdin); rc=$?
check "web-password (status 0): $out" test "$rc" = 0
out=$(verb "" config); rc=$?
check "the stored settings read back" grep -q "^port=$share_port$" <<<"$out"
check "automatic login and sharing are on" grep -q "^auto-share=1$" <<<"$out"
check "the program folder is the unpacked one" test -f "$app/share.dat"
[ "$failures" = 0 ] || die "the set-up failed"

# The agent in console mode; $! is the Windows process itself (the wine script execs it).
"$wine" "$exe" </dev/null >"$work/agent.log" 2>&1 &
agent_pid=$!
sharing() { [ "$(count_requests /set_server_status.php)" -ge 1 ]; }
wait_until 90 sharing || die "no status report within 90 s"
status=$(requests /set_server_status.php | head -n1)
why=$status
json_has() {  # json line, python expression over j
  python3 -c '
import json, sys
try:
    j = json.loads(sys.argv[1])
    sys.exit(not eval(sys.argv[2]))
except (ValueError, KeyError, TypeError):
    sys.exit(1)' "$1" "$2"
}
check "status 1 with the port, member and server name" \
  json_has "$status" "j['q'].get('status')=='1' and j['q'].get('port')=='$share_port' and j['q'].get('user_pno')=='1001' and j['f'].get('server_name')=='데모 서버'"
check "the catalogue went up once" test "$(count_requests /save_share_files.php)" = 1

# File numbers as the backend's catalogue has them.
pno() {
  curl -fsS --max-time 5 "${backend}_state" | python3 -c '
import json, sys
for entry in json.load(sys.stdin)["catalogues"]["1001"]["entries"]:
    if entry["name"] == sys.argv[1]:
        print(entry["no"])
' "$1"
}
whole_pno=$(pno whole.bin)
resume_pno=$(pno resume.bin)
check "the catalogue lists both files" test -n "$whole_pno" -a -n "$resume_pno"

peer() { timeout --kill-after=5 60 "$linux_bin/peerget" --port "$share_port" --id peer "$@" 2>&1; }
# While it runs the verbs reach it through its control pipe.
out=$(verb "" status --json); rc=$?
why=$out
check "status --json answers from the running agent (status 0, sharing)" \
  json_has "$out" "j.get('running') is True and j.get('sharing') is True and j.get('member') == 'demo'"
out=$(verb "" config); rc=$?
why=$out
check "config reads the running agent's settings (status 0)" \
  test "$rc" = 0 -a -n "$(grep "^port=$share_port$" <<<"$out")"

out=$(peer --uid uid-whole --pno "${whole_pno:-1}" --path "$(winpath "$work/share/whole.bin")" \
  --out "$work/downloads/whole.bin")
why=$out
check "whole download complete" grep -q " complete" <<<"$out"
check "whole download byte for byte" cmp -s "$work/share/whole.bin" "$work/downloads/whole.bin"
offset=$((1024 * 1024 + 123))
out=$(peer --uid uid-resume --pno "${resume_pno:-1}" --offset "$offset" \
  --path "$(winpath "$work/share/sub/resume.bin")" --out "$work/downloads/resume.part")
why=$out
check "resumed download complete" grep -q " complete" <<<"$out"
check "resumed download is the rest from the offset" \
  cmp -s <(tail -c +$((offset + 1)) "$work/share/sub/resume.bin") "$work/downloads/resume.part"
out=$(peer --path "$(winpath "$app/share.dat")")
check "a file outside the shared folder is refused" grep -q "FILE_NOT_EXISTS" <<<"$out"

# The page, signed in with the password the verb stored.
page="http://127.0.0.1:$web_port/api/v1"
code=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -c "$work/cookies" \
  -H 'Content-Type: application/json' -d '{"password":"pagepass1"}' "$page/signin")
check "the page signs in with the stored password (HTTP $code)" test "$code" = 200
page_status=$(curl -sS --max-time 10 -b "$work/cookies" "$page/status")
check "the page shows the agent sharing on its port" \
  json_has "$page_status" "j.get('sharing') is True and j.get('port') in ($share_port, '$share_port')"

# The one-time link of the web verb signs in on the page, once.
out=$(verb "" web); rc=$?
link=$(grep -o "http://127.0.0.1:$web_port/signin?token=[0-9a-f]*" <<<"$out")
why=$out
check "web prints a one-time link to the page (status $rc)" test "$rc" = 0 -a -n "$link"
code=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -c "$work/link_cookies" "${link:-$page/none}")
check "the link signs in (HTTP $code)" test "$code" = 303
page_status=$(curl -sS --max-time 10 -b "$work/link_cookies" "$page/status")
why=$page_status
check "the link's session reads the page's status" json_has "$page_status" "j.get('member') == 'demo'"
code=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' "${link:-$page/none}")
check "the link works once (HTTP $code)" test "$code" = 410

# The backend has the download starts and, after each last byte, the volume reports.
wait_until 20 test "$(count_requests /set_cost.php)" -ge 2
starts=$(requests /set_down_start.php)
why=$starts
check "two download starts with their transfer ids" \
  test "$(grep -c '"uid": "uid-whole"' <<<"$starts")/$(grep -c '"uid": "uid-resume"' <<<"$starts")" = 1/1
check "the whole download's start names the file and both members" \
  json_has "$(grep '"uid-whole"' <<<"$starts")" "j['q'].get('file_pno')=='$whole_pno' and j['q'].get('server_id')=='demo' and j['q'].get('user_id')=='peer'"
costs=$(requests /set_cost.php)
why=$costs
check "volume report of the whole download: 3 MiB" \
  json_has "$(grep '"uid-whole"' <<<"$costs")" "j['f'].get('packet_cnt')=='3' and j['f'].get('file_pno')=='$whole_pno'"
check "volume report of the resumed download: marked resumed" \
  json_has "$(grep '"uid-resume"' <<<"$costs")" "j['f'].get('packet_cnt')=='-1'"

# Sharing stops and starts again from the command line.
sharing_now() {  # true or false: what status --json says
  verb "" status --json | python3 -c 'import json, sys; print(str(json.load(sys.stdin).get("sharing")).lower())'
}
out=$(verb "" share stop); rc=$?
check "share stop (status 0): $out" test "$rc" = 0
check "status says sharing stopped" test "$(sharing_now)" = false
out=$(verb "" share start); rc=$?
check "share start (status 0): $out" test "$rc" = 0
wait_until 30 test "$(sharing_now)" = true
check "status says sharing again" test "$(sharing_now)" = true

# Ctrl+C: sharing ends in order, with the status-0 report, and the process exits 0.
kill -INT "$agent_pid"
ended() { ! kill -0 "$agent_pid" 2>/dev/null; }
stop_start=$SECONDS
if wait_until 15 ended; then
  wait "$agent_pid"; rc=$?
  agent_pid=""
  check "the agent ended on Ctrl+C with status 0 in $((SECONDS - stop_start)) s" test "$rc" = 0
else
  check "the agent ended within 15 s of Ctrl+C" false
fi
last_status=$(requests /set_server_status.php | tail -n1)
why=$last_status
check "the last status report is 0" json_has "$last_status" "j['q'].get('status')=='0'"

# The record for installers: the program folder of the first start, and the build.
record=$(timeout 30 "$wine" reg query "$registry_key" 2>/dev/null | tr -d '\r')
why=$record
check "the registry records the unpacked folder and the build" python3 -c '
import re, sys
values = dict(re.findall(r"^ +(\w+) +REG_SZ +(.*)$", sys.argv[1], re.M))
sys.exit(not (values.get("dir", "").rstrip("/\\") == sys.argv[2]
              and values.get("server_ver", "").isdigit()))' "$record" "$(winpath "$app")"

if [ "$failures" -ne 0 ]; then
  echo "  --- agent log ---"; tail -n 30 "$work/agent.log" | sed 's/^/  /'
  echo "agent_e2e: $failures failed ($((SECONDS - start)) s)"
  exit 1
fi
echo "agent_e2e: passed ($((SECONDS - start)) s)"
