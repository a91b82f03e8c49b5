#!/usr/bin/env bash
# The layer check itself: on a small tree with known offenders it must fail and name exactly them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
output=$("$here/check_layers.sh" "$here/fixture" 2>/dev/null)
status=$?
if (( status != 1 )); then
  echo "expected exit status 1, got $status"; exit 1
fi
found=$(sed -E 's/^\.\///; s/^([^:]+:[0-9]+):.*/\1/' <<< "$output" | sort)
expected=$(sort <<'LIST'
agent/across.cpp:2
agent/across.cpp:3
agent/across.cpp:4
agent/across.cpp:5
agent/CMakeLists.txt:2
agent/signals.cpp:2
catalogue/system.cpp:2
catalogue/system.cpp:3
catalogue/system.cpp:5
platform/files_posix.cpp:2
app/upward.cpp:2
app/upward.cpp:3
app/upward.cpp:4
common/qt_in_core.h:2
store/upward.cpp:2
store/upward.cpp:3
ui/common/upward.h:2
ui/shell/across.cpp:3
ui/shell/across.cpp:4
ui/shell/server_program.cpp:1
ui/shell/main_window.cpp:2
ui/shell/main_window.cpp:3
ui/store/across.cpp:2
LIST
)
if [[ $found != "$expected" ]]; then
  echo "offenders differ"; diff <(echo "$expected") <(echo "$found"); exit 1
fi
echo "the check names every planted offender and nothing else"
