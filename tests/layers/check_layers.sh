#!/usr/bin/env bash
# Fails on any include that runs against the layers: core -> app -> front-ends.
#   core (every folder of src/ but app, ui, agent): no app/, ui/, agent/ and no Qt header
#   app:   no ui/, agent/ and no Qt header
#   agent: no ui/, no Qt header, and no store/ or webclient/ header (it edits and asks
#          through the application)
#   ui:    no agent/, no store/ or webclient/ header (it edits and asks through the
#          application; plain records come re-exported from app/); ui/common includes no
#          other folder of ui/. Only the desktop's assembly (ui/shell/server_program.cpp) makes
#          the loop's executor; no window includes the parts the application owns (backend
#          client, settings row, sharing server, port map, network check): it reaches them
#          through the application.
#   platform: no other folder of src/ (it stands below the core)
# and no folder but platform and ui includes a system header (POSIX or Windows): the operating
# system is reached through src/platform only.
# and the build files of the core, the application layer and the agent link no Qt and no
# front-end library (talvesso_ui).
# Prints one line per offending include (file:line: include) and exits 1 when there is any.
set -euo pipefail
root=${1:?usage: check_layers.sh SRC_DIR}
cd "$root"

qt='#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z_]+|Qt[A-Za-z]*/[^>"]*|q[a-z_]+\.h)[>"]'
project() { echo "#[[:space:]]*include[[:space:]]*\"($1)/"; }
# The parts the application assembles once, and the loop's executor it is handed.
owned='#[[:space:]]*include[[:space:]]*"(app/(backend_client|settings_row|sharing_server|port_map|network_check_service)|ui/common/qt_executor)\.h"'

# POSIX and Windows headers (C and C++ spellings); Asio and the standard library are portable.
system='#[[:space:]]*include[[:space:]]*<((unistd|fcntl|dirent|poll|netdb|pthread|iconv|sched|signal|strings|termios|dlfcn|spawn|pwd|grp|syslog|ifaddrs|libgen|glob|fnmatch|semaphore|mqueue|aio|wordexp|utmp|langinfo|nl_types)\.h|csignal|(sys|netinet|arpa|net|linux)/[^>]*|([Ww]indows|[Ww]insock2?|[Ww][Ss]2[A-Za-z0-9_]*|[Mm][Ss][Ww][Ss]ock|[Ss]hell[Aa][Pp][Ii]|[Ss]hl[Oo]bj|[Bb][Cc]rypt|[Ww]in[A-Za-z0-9_]*|iphlpapi|io|direct|process|conio|tlhelp32|psapi)\.h)>'

offenders=0
check() {  # folder, pattern, what is forbidden[, files exempt (an extended regex)]
  local folder=$1 pattern=$2 what=$3 exempt=${4:-} hits
  [[ -d $folder ]] || return 0
  hits=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
           "$pattern" "$folder" || true)
  if [[ -n $hits && -n $exempt ]]; then
    hits=$(grep -vE "^($exempt):" <<< "$hits" || true)
  fi
  if [[ -n $hits ]]; then
    while IFS= read -r line; do
      echo "$line   <- $what"
      offenders=$((offenders + 1))
    done <<< "$hits"
  fi
}

# Links in CMakeLists.txt: "Qt6::Widgets", "Qt::Core", "talvesso_ui", find_package(Qt6 ...).
qtlink='(Qt[0-9]*::|talvesso_ui\b|find_package\(Qt)'
checklinks() {  # folder, what is forbidden
  local folder=$1 what=$2 hits
  hits=$(grep -rnE --include='CMakeLists.txt' --include='*.cmake' "$qtlink" "$folder" || true)
  if [[ -n $hits ]]; then
    while IFS= read -r line; do
      echo "$line   <- $what"
      offenders=$((offenders + 1))
    done <<< "$hits"
  fi
}

for folder in */; do
  folder=${folder%/}
  case $folder in
    app)
      check app "$(project 'ui|agent')" "the application layer includes a front-end"
      check app "$qt" "the application layer includes Qt"
      check app "$system" "the application layer includes a system header (use src/platform)"
      checklinks app "the application layer links Qt or a front-end" ;;
    agent)
      check agent "$(project ui)" "the agent includes the desktop front-end"
      check agent "$qt" "the agent includes Qt"
      check agent "$system" "the agent includes a system header (use src/platform)"
      check agent "$(project 'store|webclient')" \
        "the agent includes a store or web-client header (it goes through the application)"
      checklinks agent "the agent links Qt or the desktop front-end" ;;
    platform)
      check platform "$(project 'common|store|webclient|catalogue|fileserver|diagnostics|portmap|app|ui|agent')" \
        "the platform layer includes a folder above it"
      check platform "$qt" "the platform layer includes Qt"
      checklinks platform "the platform layer links Qt or a front-end" ;;
    ui)
      check ui "$(project agent)" "the desktop front-end includes the agent"
      check ui "$(project 'store|webclient')" \
        "the desktop includes a store or web-client header (it goes through the application)"
      check ui "$owned" "a window builds what the application owns (it goes through the application)" \
        'ui/shell/server_program\.cpp|ui/common/qt_executor\.cpp'
      # The desktop's common pieces stand under every window folder and include none of them.
      for sub in ui/*/; do
        sub=${sub%/}
        [[ $sub == ui/common ]] && continue
        check ui/common "$(project "$sub")" "the desktop's common pieces include a window folder"
      done ;;
    *)
      check "$folder" "$(project 'app|ui|agent')" "the core includes a layer above it"
      check "$folder" "$qt" "the core includes Qt"
      check "$folder" "$system" "the core includes a system header (use src/platform)"
      checklinks "$folder" "the core links Qt or a front-end" ;;
  esac
done

if (( offenders > 0 )); then
  echo "$offenders include(s) against the layers" >&2
  exit 1
fi
echo "layers clean: $(find . -name '*.h' -o -name '*.cpp' | wc -l) files checked"
