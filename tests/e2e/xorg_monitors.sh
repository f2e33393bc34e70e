#!/usr/bin/env bash
# An X server with several monitors side by side, for tests that need more than Xvfb's one:
#   xorg_monitors.sh [--primary N] WxH [WxH...]
# Each monitor is placed right of the one before; monitor N (counted from 0, default 0) is the
# primary.
# Xorg with the dummy video driver, one output per monitor, set up with xrandr. When the
# monitors are in place the display number is written to file descriptor 3, as Xvfb -displayfd
# does; the script then runs until the server ends and takes it down when it is ended itself.
# Runs as root (as the tests do in CI); needs xserver-xorg-core, xserver-xorg-video-dummy and
# x11-xserver-utils.
set -euo pipefail

primary=0
if [ "${1:-}" = "--primary" ]; then
  primary=${2:-}
  shift 2 || true
fi
[ $# -ge 1 ] && [[ $primary =~ ^[0-9]+$ ]] && [ "$primary" -lt $# ] ||
  { echo "usage: $0 [--primary N] WxH [WxH...]" >&2; exit 2; }
for size in "$@"; do
  [[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "$0: not a size: $size" >&2; exit 2; }
done

work=$(mktemp -d)
server_pid=""
stop() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM INT HUP

# The frame buffer holds every monitor side by side.
total_w=0 max_h=0
for size in "$@"; do
  w=${size%x*} h=${size#*x}
  total_w=$((total_w + w))
  if [ "$h" -gt "$max_h" ]; then max_h=$h; fi
done
# No input devices: events come through XTest (xdotool), as under Xvfb.
cat >"$work/xorg.conf" <<EOF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam $(( (total_w * max_h * 4 + 1023) / 1024 + 16384 ))
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual $total_w $max_h
  EndSubSection
EndSection
EOF
mkdir "$work/conf.d"
# -sharevts -novtswitch -keeptty: the server neither takes nor switches a virtual terminal, so a
# developer's own console or desktop is left alone. -noreset: see run.sh.
Xorg -config "$work/xorg.conf" -configdir "$work/conf.d" -logfile "$work/xorg.log" -nolisten tcp -noreset \
  -sharevts -novtswitch -keeptty -displayfd 4 4>"$work/display" >"$work/xorg.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "Xorg did not start" >&2
  tail -n 30 "$work/xorg.log" >&2 2>/dev/null || cat "$work/xorg.out" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

# One output per monitor: the driver's first output is connected, the others are connected by
# giving them a mode (one of the server's own when it has one of that size, else a new one).
modes_of() {  # the modes xrandr lists for an output
  xrandr --query | awk -v out="$1" '$1 == out {on = 1; next} /^[^ ]/ {on = 0} on {print $1}'
}
x=0 index=0
for size in "$@"; do
  output="DUMMY$index"
  mode="$size"
  if ! modes_of "$output" | grep -qx "$mode" && ! xrandr --addmode "$output" "$mode" 2>/dev/null; then
    w=${size%x*} h=${size#*x}
    mode="wenk-$size"
    # A plain 60 Hz mode line; the dummy outputs take any timing within the monitor's ranges.
    xrandr --newmode "$mode" $((w * h * 60 / 1000000 + 1)) "$w" $((w + 8)) $((w + 16)) $((w + 24)) \
      "$h" $((h + 1)) $((h + 2)) $((h + 3))
    xrandr --addmode "$output" "$mode"
  fi
  args=(--output "$output" --mode "$mode" --pos "${x}x0")
  [ "$index" -eq "$primary" ] && args+=(--primary)
  xrandr "${args[@]}"
  x=$((x + ${size%x*}))
  index=$((index + 1))
done
count=$(xrandr --listmonitors | head -n 1 | awk '{print $2}')
if [ "$count" != "$#" ]; then
  echo "xrandr shows $count monitors, not $#" >&2
  xrandr --listmonitors >&2
  exit 1
fi

echo "${DISPLAY#:}" >&3
wait "$server_pid"
