#!/usr/bin/env bash
# Installs the build into a scratch folder (cmake --install, DESTDIR) and checks what a desktop
# expects to find there: the program, a valid desktop entry whose icon and program exist, valid
# AppStream metadata naming that entry, the icon at every theme size with the size it claims,
# the manual page, the agent's user unit when there is an agent, and no copy of Qt's
# translations.
#
# Usage: check_install_tree.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr

[ -x "$usr/bin/talvesso-server" ] || fail "usr/bin/talvesso-server missing or not executable"

desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate reports errors"
  entry() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(entry Exec)" = talvesso-server ] || fail "Exec is '$(entry Exec)'"
  [ "$(entry Icon)" = "$id" ] || fail "Icon is '$(entry Icon)', not the application id"
  [ "$(entry Categories)" = "Network;FileTransfer;P2P;" ] || fail "Categories '$(entry Categories)'"
  [ -n "$(entry 'Name\[ko\]')" ] && [ -n "$(entry Name)" ] || fail "Name and Name[ko] wanted"
  [ -n "$(entry 'Comment\[ko\]')" ] && [ -n "$(entry Comment)" ] || fail "Comment and Comment[ko] wanted"
else
  fail "desktop entry $id.desktop missing"
fi

if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate reports errors"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
  grep -q '<screenshot' "$metainfo" || fail "no screenshot in the metadata"
  grep -q '@[A-Z_]*@' "$metainfo" && fail "unreplaced placeholder in the metadata"
else
  fail "AppStream metadata $id.metainfo.xml missing"
fi

icons=$usr/share/icons/hicolor
[ -s "$icons/scalable/apps/$id.svg" ] || fail "scalable icon missing"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$id.png
  if [ ! -f "$png" ]; then
    fail "icon ${size}x${size} missing"
    continue
  fi
  file -b "$png" | grep -q "^PNG image data, $size x $size," ||
    fail "icon ${size}x${size} is $(file -b "$png")"
done

man=$usr/share/man/man1/talvesso-server.1.gz
[ -f "$man" ] || fail "manual page missing"
[ -f "$usr/share/doc/talvesso-server/copyright" ] || fail "copyright missing"

if [ -e "$usr/bin/talvesso-agent" ]; then
  unit=$usr/lib/systemd/user/talvesso-agent.service
  grep -qx "ExecStart=/usr/bin/talvesso-agent" "$unit" 2>/dev/null ||
    fail "the agent's user unit is missing or does not start /usr/bin/talvesso-agent"
  grep -qx "Type=notify" "$unit" 2>/dev/null || fail "the agent's user unit is not Type=notify"
  [ -f "$usr/share/man/man1/talvesso-agent.1.gz" ] || fail "the agent's manual page missing"
fi

found=$(find "$stage" -name '*.qm' | head -3)
[ -z "$found" ] || fail "translations copied into the install: $found"

[ $failures -eq 0 ] || exit 1
echo "install tree ok: $(find "$stage" -type f | wc -l) files"
