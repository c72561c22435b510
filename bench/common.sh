# Helpers shared by the bench scripts; sourced, not run. Bash and awk only, so the scripts
# run on a fresh CI machine that has no python.

# Sets top, build_dir, tool_bin, sim_bin from the build directory argument (default build).
bench_paths() {
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local build=${1:-build}
  case "$build" in
    /*) build_dir=$build ;;
    *) build_dir=$top/$build ;;
  esac
  tool_bin=$build_dir/src/kav-setup
  sim_bin=$build_dir/tools/scale-sim/kav-scale-sim
  for binary in "$tool_bin" "$sim_bin"; do
    [ -x "$binary" ] || { echo "bench: $binary is missing; run 'make build' first" >&2; exit 1; }
  done
}

# A fresh run folder under <build>/bench-runs/, so results stay next to the build they measure.
bench_run_dir() {
  local name=$1
  local dir
  dir=$build_dir/bench-runs/$name-$(date +%Y%m%d-%H%M%S)
  mkdir -p "$dir"
  echo "$dir"
}

# Every process a script starts is registered here and ended on exit, by its own id only:
# another engineer's tests may run kav-setup on this machine at the same time.
bench_pids=()
bench_track() { bench_pids+=("$1"); }

bench_stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

bench_cleanup() {
  local i
  for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do
    bench_stop_pid "${bench_pids[$i]}"
  done
  bench_pids=()
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# wait_until SECONDS COMMAND...: polls every 0.05 s; false when the time ran out.
wait_until() {
  local deadline
  deadline=$(awk -v now="$EPOCHREALTIME" -v s="$1" 'BEGIN { printf "%.3f", now + s }')
  shift
  until "$@"; do
    if awk -v now="$EPOCHREALTIME" -v d="$deadline" 'BEGIN { exit !(now > d) }'; then
      return 1
    fi
    sleep 0.05
  done
}

# CPU seconds (user + system, all threads) that a running process has used so far.
cpu_seconds() {
  local ticks
  ticks=$(getconf CLK_TCK)
  # The fields after the command name, which is in parentheses and may hold spaces.
  awk -v hz="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz }' "/proc/$1/stat"
}

# VmRSS of a running process in kB.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

now_s() { echo "$EPOCHREALTIME"; }

# awk arithmetic on the command line: calc 'a / b' a=1 b=2. Full precision, since the
# operands are often epoch seconds with microseconds.
calc() {
  local expression=$1
  shift
  local vars=()
  local pair
  for pair in "$@"; do vars+=(-v "$pair"); done
  awk "${vars[@]}" "BEGIN { printf \"%.15g\n\", ($expression) }"
}

# A number for the report: fmt DIGITS VALUE.
fmt() { awk -v d="$1" -v v="$2" 'BEGIN { printf "%.*f\n", d, v }'; }

# Other kav-setup instances (the project's tests start some) would share the cores and may
# hold port 8112. They are not ours to end, so wait for them, a bounded while.
await_no_other_tool() {
  local seconds=${1:-120}
  local others
  others=$(pgrep -x kav-setup || true)
  [ -z "$others" ] && return 0
  echo "bench: waiting up to ${seconds} s for running kav-setup ($(echo $others)) to end" >&2
  if ! wait_until "$seconds" bash -c '! pgrep -x kav-setup >/dev/null'; then
    echo "bench: kav-setup ($(pgrep -x kav-setup | tr '\n' ' ')) still runs;" \
      "figures may be off (shared cores, port 8112 taken)" >&2
    return 1
  fi
}

port_listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

# A free TCP port on loopback, from a range the tool and its tests do not use.
free_port() {
  local port
  for port in $(seq "${1:-18100}" "${2:-18199}"); do
    port_listening "$port" || { echo "$port"; return 0; }
  done
  return 1
}

# The tool's settings file: the scale's link, line speed, datalogger interval and folder.
write_settings() {
  local dir=$1 link=$2 baud=$3 interval=$4 folder=${5:-$1}
  cat >"$dir/kav-com.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <basic>
        <language>en</language>
        <unit>kg</unit>
        <comport>$link - simulated scale</comport>
        <channel>01</channel>
        <baudrate>$baud</baudrate>
        <folder>$folder</folder>
        <loginterval>$interval</loginterval>
        <logonlyaftermotion>False</logonlyaftermotion>
    </basic>
    <extended/>
</settings>
XML
}

# Prefixes every line read with the wall-clock time, so a line can be put next to the
# tool's trace (which stamps the same clock).
stamp_lines() {
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$EPOCHREALTIME" "$line"
  done
}

# Starts the tool headless in DIR; sets tool_pid. Extra arguments go to the tool (-debug).
start_tool() {
  local dir=$1
  shift
  (cd "$dir" && QT_QPA_PLATFORM=offscreen exec "$tool_bin" "$@" >tool.out 2>tool.err </dev/null) &
  tool_pid=$!
  bench_track "$tool_pid"
}

# Whether PID holds the device behind LINK open (the tool has connected).
holds_device() {
  local pid=$1 device
  device=$(readlink -f "$2") || return 1
  [ -n "$device" ] || return 1
  find "/proc/$pid/fd" -lname "$device" 2>/dev/null | grep -q .
}

# bench_build SOURCE DIR TARGET...: builds the targets in DIR. A build folder copied from
# another still names the original in its cache and makefiles, and `cmake --build` on the copy
# would build into the original; such a copy is configured again where it is first, keeping
# its build type and the project's options.
bench_build() {
  local source=$1 dir=$2
  shift 2
  local cache=$dir/CMakeCache.txt
  if [ -e "$cache" ]; then
    local made_in
    made_in=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
    if [ -n "$made_in" ] && [ "$(cd "$made_in" 2>/dev/null && pwd -P)" != "$(cd "$dir" && pwd -P)" ]; then
      local options=()
      mapfile -t options < <(sed -n 's/^\(CMAKE_BUILD_TYPE\|KAV_[A-Z_]*\):[A-Z]*=\(.*\)$/-D\1=\2/p' "$cache")
      echo "bench: $dir was copied from $made_in; configuring it where it is" >&2
      rm -rf "$cache" "$dir/CMakeFiles"
      cmake -S "$source" -B "$dir" "${options[@]}" >/dev/null || return 1
    fi
  fi
  cmake --build "$dir" -j2 --target "$@"
}
