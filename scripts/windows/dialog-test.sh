#!/usr/bin/env bash
# The Windows file dialogs under Wine, driven from outside: korvane_dialog_probe.exe shows one
# dialog of the system's facility on a private X server, this script finds the dialog's X
# window by its title, presses keys into it with xdotool and reads the outcome the probe prints.
#   scripts/windows/dialog-test.sh <build dir>
# Uses $WINEPREFIX when set (scripts/windows-test.sh makes one per run), else a prefix of its
# own. Without Xvfb, xdotool or xprop it says so and skips (exit 77).
set -uo pipefail
build=$(cd "$1" && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
probe=$build/cores/platform/korvane_dialog_probe.exe
for tool in Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "dialog-test: SKIPPED, $tool is missing (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
if [ ! -f "$probe" ]; then
  echo "dialog-test: $probe is missing (make windows builds it)" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-dialogs-XXXXXX")
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$scratch/prefix
  own_prefix=1
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=${wine%/*}/wineserver
xvfb_pid=
probe_pid=
cleanup() {
  if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null; fi
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Generous: only a broken dialog or a stuck Wine takes this long.
patience=90

# The private X server, on the first free display it finds; -noreset keeps it from resetting
# (and refusing the clients that connect meanwhile) whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq $((patience * 10))); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "dialog-test: Xvfb did not start: $(cat "$scratch/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$scratch/display")
# Wine's processes of an earlier run knew no display: they end, and new ones start on this one.
"$wineserver" -k >/dev/null 2>&1 || true
if [ -n "$own_prefix" ]; then "$wine" wineboot -i >/dev/null 2>&1; fi

# A folder with a name outside ASCII, as Windows sees it (Wine's Z: is the Unix root).
folder=$scratch/Mess-Läufe
mkdir -p "$folder"
echo "a,b" >"$folder/run.csv"
win_folder="Z:${folder//\//\\}"

failures=0
fail() {
  echo "dialog-test: FAILED: $*"
  failures=$((failures + 1))
}

# Waits up to $patience seconds for a visible window whose title matches; prints its id.
find_window() {
  timeout "$patience" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# Gives the window the keyboard (there is no window manager) and waits until it has it.
focus_window() {
  local id=$1
  for _ in $(seq $((patience * 10))); do
    xdotool windowfocus "$id" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits for the probe to end and prints its one line.
probe_outcome() {
  for _ in $(seq $((patience * 10))); do
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$probe_pid" 2>/dev/null; then
    echo "(the probe did not end)"
    return
  fi
  wait "$probe_pid" 2>/dev/null
  probe_pid=
  tr -d '\r' <"$scratch/out.txt"
}

# run_case <name> <open|save> <title> <title pattern> <proposed name> <key steps> <expected>
# Key steps: "key:<keys>" presses keys, "type:<text>" types text, joined by "|". The dialog
# starts in $start_folder (the probe's working folder is $scratch).
start_folder=$win_folder
run_case() {
  local name=$1 mode=$2 title=$3 pattern=$4 proposed=$5 steps=$6 expected=$7
  (cd "$scratch" && exec "$wine" "$probe" "$mode" "$title" "$start_folder" "$proposed") \
    >"$scratch/out.txt" 2>"$scratch/err.txt" &
  probe_pid=$!
  local dialog parent
  dialog=$(find_window "$pattern")
  if [ -z "$dialog" ]; then
    fail "$name: no dialog titled '$title' appeared ($(cat "$scratch/err.txt"))"
    return
  fi
  # The title as shown, exactly; the dialog is owned by the probe's window.
  local shown
  shown=$(xprop -id "$dialog" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
  [ "$shown" = "$title" ] || fail "$name: the dialog's title is '$shown', not '$title'"
  parent=$(find_window "^Korvane dialog parent$")
  local owner
  owner=$(xprop -id "$dialog" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
  if [ -z "$parent" ] || [ -z "$owner" ] || [ $((owner)) -ne "$parent" ]; then
    fail "$name: the dialog is not owned by the parent window (owner '$owner', parent '$parent')"
  fi
  if ! focus_window "$dialog"; then
    fail "$name: the dialog never took the keyboard"
    return
  fi
  local step
  IFS='|' read -ra step_list <<<"$steps"
  for step in "${step_list[@]}"; do
    case "$step" in
      key:*) xdotool key --clearmodifiers "${step#key:}" ;;
      type:*) xdotool type --clearmodifiers "${step#type:}" ;;
    esac
  done
  local outcome
  outcome=$(probe_outcome)
  if [ "$outcome" = "$expected" ]; then
    echo "dialog-test: $name ok"
  else
    fail "$name: gave '$outcome', expected '$expected'"
  fi
}

run_case "cancelling an open dialog" open "Open USB Capture" "^Open USB Capture$" "" \
  "key:Escape" "cancelled"
run_case "typing an existing file's name in an open dialog" open "Open USB Capture" \
  "^Open USB Capture$" "" "type:run.csv|key:Return" "chosen $win_folder\\run.csv"
run_case "the proposed name in the starting folder" save "Export Transaction CSV — Übersicht" \
  "^Export Transaction CSV" "My-Capture.csv" "key:Return" "chosen $win_folder\\My-Capture.csv"
start_folder=${folder##*/}
run_case "a typed name gets the type's extension, in a relative folder" save \
  "Export Transaction CSV" "^Export Transaction CSV$" "My-Capture.csv" \
  "key:End|key:shift+Home|type:typed|key:Return" "chosen $win_folder\\typed.csv"
start_folder=$win_folder
run_case "cancelling a save dialog" save "Save Korvane Session" "^Save Korvane Session$" \
  "run.kvane" "key:Escape" "cancelled"

# Dropping the future of an open dialog (the window ending) closes the dialog.
(cd "$scratch" && exec "$wine" "$probe" drop "Open Reference Capture to Compare" "$win_folder" "") \
  >"$scratch/out.txt" 2>"$scratch/err.txt" &
probe_pid=$!
outcome=$(probe_outcome)
if [ "$outcome" != "closed" ]; then
  fail "dropping an open dialog: gave '$outcome', expected 'closed'"
elif [ -n "$(xdotool search --onlyvisible --name "^Open Reference Capture" 2>/dev/null)" ]; then
  fail "dropping an open dialog: its window is still shown"
else
  echo "dialog-test: dropping an open dialog ok"
fi

# The whole program: Ctrl+S in korvane.exe shows the save dialog owned by its window, in the
# folder of the capture it opened; a name typed there gets the session file written.
program=$build/bin/korvane.exe
if [ ! -f "$program" ]; then
  echo "dialog-test: the program's save through its dialog SKIPPED: no $program"
else
  capture_dir=$scratch/Aufnahmen
  mkdir -p "$capture_dir"
  # Eight interrupt IN transfers of one device, as usbmon records them (link type 220).
  python3 - "$capture_dir/marked.pcap" <<'PY'
import struct, sys
out = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 220)]
def record(urb, kind, status, length, data, usec):
    head = struct.pack("<QcBBBHbbqiiII8siiII", urb, kind, 1, 0x81, 3, 1, ord("-"),
                       ord("<") if kind == b"S" else 0, 1700000000, usec, status, length,
                       len(data), bytes(8), 8, 0, 0, 0)
    body = head + data
    out.append(struct.pack("<IIII", 1700000000, usec, len(body), len(body)) + body)
for i in range(8):
    record(0x100 + i, b"S", -115, 8, b"", i * 1000)
    record(0x100 + i, b"C", 0, 8, b"dialogs\0", i * 1000 + 200)
open(sys.argv[1], "wb").write(b"".join(out))
PY
  win_capture_dir="Z:${capture_dir//\//\\}"
  state_file=$scratch/frame-state
  (cd "$scratch" && QUARN_FRAME_STATE_FILE="Z:${state_file//\//\\}" exec "$wine" "$program" \
    "$win_capture_dir\\marked.pcap") >"$scratch/program.txt" 2>&1 &
  probe_pid=$!
  # At rest: the program presented its frames and nothing asks for another.
  wait_rest() {
    for _ in $(seq $((patience * 10))); do
      presented=0 at_rest=0
      { read -r presented at_rest <"$state_file"; } 2>/dev/null
      [ "${at_rest:-0}" = "1" ] && [ "${presented:-0}" -gt 0 ] && return 0
      sleep 0.1
    done
    return 1
  }
  main_window=$(timeout "$patience" xdotool search --sync --onlyvisible --pid "$probe_pid" \
    2>/dev/null | head -n 1)
  if [ -z "$main_window" ]; then
    fail "the program's save through its dialog: no window appeared ($(tail -c 300 "$scratch/program.txt"))"
  elif ! wait_rest; then
    fail "the program's save through its dialog: its window never came to rest (frame state" \
      "'$(cat "$state_file" 2>/dev/null)')"
  elif ! focus_window "$main_window"; then
    fail "the program's window never took the keyboard"
  else
    xdotool key --clearmodifiers ctrl+s
    dialog=$(find_window "^Save Korvane Session$")
    owner=$(xprop -id "${dialog:-0}" WM_TRANSIENT_FOR 2>/dev/null |
      sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
    if [ -z "$dialog" ]; then
      fail "the program's save through its dialog: Ctrl+S showed no dialog"
    elif [ -z "$owner" ] || [ $((owner)) -ne "$main_window" ]; then
      fail "the program's save dialog is not owned by its window ('$owner', '$main_window')"
    elif ! focus_window "$dialog"; then
      fail "the program's save dialog never took the keyboard"
    else
      xdotool key --clearmodifiers End shift+Home
      xdotool type --clearmodifiers "saved through the dialog"
      xdotool key --clearmodifiers Return
      saved=$capture_dir/"saved through the dialog.kvane"
      for _ in $(seq $((patience * 10))); do
        [ -s "$saved" ] && break
        sleep 0.1
      done
      if [ "$(head -c 15 "$saved" 2>/dev/null)" = "SQLite format 3" ]; then
        echo "dialog-test: the program's save through its dialog ok"
      else
        fail "the program's save through its dialog wrote no session ($(ls "$capture_dir"))"
      fi
    fi
  fi
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  probe_pid=
fi

if [ "$failures" -gt 0 ]; then
  echo "dialog-test: $failures failed"
  exit 1
fi
echo "dialog-test: all cases passed"
