#!/usr/bin/env bash
# The Windows file dialogs under Wine, driven from outside: korvane_dialog_probe.exe shows one
# dialog of the system's facility on a private X server, this script finds the dialog's X
# window by its title, presses keys into it with xdotool and reads the outcome the probe prints.
#   scripts/windows/dialog-test.sh <build dir>
# Uses $WINEPREFIX when set (scripts/windows-test.sh makes one per run), else a prefix of its
# own. Without Xvfb, xdotool or xprop it says so and skips (exit 77).
set -uo pipefail
# Wine's processes run with address-space randomization off, as scripts/windows-test.sh says.
if (((0x$(cat /proc/self/personality) & 0x40000) == 0)) &&
  setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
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
# Wine's processes of an earlier run knew no display: they end, and new ones start on this one,
# all with one server that stays until cleanup ends it (a program that connects to a server
# ending with its last process is refused before its main).
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX"
"$wineserver" -p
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

# One search for visible windows (xdotool search's own arguments); prints their ids. A search
# dies of an X error when a window it is looking at is destroyed meanwhile, which Wine's windows
# of its own do as its programs start and end: such a search is made again.
search_windows() {
  local found
  for _ in $(seq 1000); do
    found=$(xdotool search --onlyvisible "$@" 2>"$scratch/search.err")
    if ! grep -q "X Error" "$scratch/search.err"; then
      printf '%s' "$found"
      return 0
    fi
  done
  return 1
}

# Waits up to $patience seconds for a visible window of the probe's process that the search's
# further arguments find (none: any); prints its id.
find_window() {
  local deadline=$((SECONDS + patience)) found
  while :; do
    found=$(search_windows --all --pid "$probe_pid" "$@" | head -n 1)
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Ends the probe or program still running after a case failed, so that its windows are not
# taken for the next case's.
end_probe() {
  if [ -n "$probe_pid" ]; then
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    probe_pid=
  fi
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
  dialog=$(find_window --name "$pattern")
  if [ -z "$dialog" ]; then
    fail "$name: no dialog titled '$title' appeared ($(cat "$scratch/err.txt"))"
    end_probe
    return
  fi
  # The title as shown, exactly; the dialog is owned by the probe's window.
  local shown
  shown=$(xprop -id "$dialog" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
  [ "$shown" = "$title" ] || fail "$name: the dialog's title is '$shown', not '$title'"
  parent=$(find_window --name "^Korvane dialog parent$")
  local owner
  owner=$(xprop -id "$dialog" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
  if [ -z "$parent" ] || [ -z "$owner" ] || [ $((owner)) -ne "$parent" ]; then
    fail "$name: the dialog is not owned by the parent window (owner '$owner', parent '$parent')"
  fi
  if ! focus_window "$dialog"; then
    fail "$name: the dialog never took the keyboard"
    end_probe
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
elif ! shown=$(search_windows --name "^Open Reference Capture") || [ -n "$shown" ]; then
  fail "dropping an open dialog: its window is still shown"
else
  echo "dialog-test: dropping an open dialog ok"
fi

# The whole program: Ctrl+S in korvane.exe shows the save dialog owned by its window, in the
# folder of the capture it opened; a name typed there gets the session file written. An export
# chosen from its Export menu goes through the same dialog and writes the exported file.
program=$build/bin/korvane.exe
if [ ! -f "$program" ]; then
  echo "dialog-test: the program's save and export through its dialogs SKIPPED: no $program"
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

  # The frames the program presented so far (0 before its first).
  presented_now() {
    local presented=0 at_rest=0
    { read -r presented at_rest <"$state_file"; } 2>/dev/null
    echo "${presented:-0}"
  }
  # At rest after more than $1 frames (default none): the program presented them and nothing
  # asks for another. Input sent after reading the count is taken once a frame past it rests.
  wait_rest() {
    local after=${1:-0} presented at_rest
    for _ in $(seq $((patience * 10))); do
      presented=0 at_rest=0
      { read -r presented at_rest <"$state_file"; } 2>/dev/null
      [ "${at_rest:-0}" = "1" ] && [ "${presented:-0}" -gt "$after" ] && return 0
      sleep 0.1
    done
    return 1
  }

  # start_program <case>: starts korvane.exe on the capture and waits until its window shows,
  # comes to rest and has the keyboard; sets main_window. False, with the case failed and the
  # step that did not come named, otherwise.
  start_program() {
    local name=$1
    rm -f "$state_file"  # a state of an earlier program is no answer
    (cd "$scratch" && QUARN_FRAME_STATE_FILE="Z:${state_file//\//\\}" exec "$wine" "$program" \
      "$win_capture_dir\\marked.pcap") >"$scratch/program.txt" 2>&1 &
    probe_pid=$!
    main_window=$(find_window)
    if [ -z "$main_window" ]; then
      fail "$name: no window appeared ($(tail -c 300 "$scratch/program.txt"))"
    elif ! wait_rest; then
      fail "$name: its window never came to rest (frame state '$(cat "$state_file" 2>/dev/null)')"
    elif ! focus_window "$main_window"; then
      fail "$name: the program's window never took the keyboard"
    else
      return 0
    fi
    return 1
  }
  end_program() {
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    probe_pid=
  }

  # program_dialog <case> <title pattern>: waits for the program's dialog of that title, owned by
  # its window, and gives it the keyboard. False, with the case failed, otherwise.
  program_dialog() {
    local name=$1 pattern=$2 dialog owner
    dialog=$(find_window --name "$pattern")
    owner=$(xprop -id "${dialog:-0}" WM_TRANSIENT_FOR 2>/dev/null |
      sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
    if [ -z "$dialog" ]; then
      fail "$name: no dialog titled '$pattern' appeared"
    elif [ -z "$owner" ] || [ $((owner)) -ne "$main_window" ]; then
      fail "$name: the dialog is not owned by the program's window ('$owner', '$main_window')"
    elif ! focus_window "$dialog"; then
      fail "$name: the dialog never took the keyboard"
    else
      return 0
    fi
    return 1
  }

  # Waits for a file the program writes (whole: it writes a temporary file and renames it).
  wait_file() {
    for _ in $(seq $((patience * 10))); do
      [ -s "$1" ] && return 0
      sleep 0.1
    done
    return 1
  }

  # In the dialog that has the keyboard: the proposed name goes, NAME is typed and taken.
  accept_name() {
    xdotool key --clearmodifiers End shift+Home
    xdotool type --clearmodifiers "$1"
    xdotool key --clearmodifiers Return
  }

  # click_and_rest <case> <x> <y> <what>: clicks the program's window there and waits for the
  # rest after the frame the click causes. False, with the case failed, otherwise.
  click_and_rest() {
    local name=$1 x=$2 y=$3 what=$4 before
    before=$(presented_now)
    xdotool mousemove --window "$main_window" "$x" "$y" click 1
    if ! wait_rest "$before"; then
      fail "$name: no rest after a click on $what"
      return 1
    fi
  }

  # Clicks the middle of the program's status bar, which does nothing else, and waits for the
  # frame it causes. Without a window manager a key sent right after the X focus moved can reach
  # Wine before the window is its foreground window, and is lost; a click makes the window the
  # foreground one as the program takes it, and the frame after it shows that it was taken.
  activate_program() {
    local WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$main_window" 2>/dev/null |
      grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    click_and_rest "$1" $((WIDTH / 2)) $((HEIGHT - 14)) "the status bar"
  }

  name="the program's save through its dialog"
  if start_program "$name" && activate_program "$name"; then
    xdotool key --clearmodifiers ctrl+s
    if program_dialog "$name" "^Save Korvane Session$"; then
      accept_name "saved through the dialog"
      saved=$capture_dir/"saved through the dialog.kvane"
      wait_file "$saved"
      if [ "$(head -c 15 "$saved" 2>/dev/null)" = "SQLite format 3" ]; then
        echo "dialog-test: $name ok"
      else
        fail "$name wrote no session ($(ls "$capture_dir"))"
      fi
    fi
  fi
  end_program

  # The Export menu's heading in the title bar and its CSV row, in window coordinates.
  export_heading_x=246 export_heading_y=22
  export_csv_x=320 export_csv_y=123
  name="the program's CSV export through its dialog"
  if start_program "$name"; then
    if click_and_rest "$name" "$export_heading_x" "$export_heading_y" "the Export menu"; then
      xdotool mousemove --window "$main_window" "$export_csv_x" "$export_csv_y" click 1
      if program_dialog "$name" "^Export Transaction CSV$"; then
        # The typed name gets the type's extension.
        accept_name "exported through the dialog"
        exported=$capture_dir/"exported through the dialog.csv"
        wait_file "$exported"
        header=$(head -n 1 "$exported" 2>/dev/null | tr -d '\r')
        # One line per transaction: each transfer of the capture is one.
        rows=$(tail -n +2 "$exported" 2>/dev/null | grep -c '^[0-9]')
        if [ ! -s "$exported" ]; then
          fail "$name wrote no file ($(ls "$capture_dir"))"
        elif [ "$header" != "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex" ]; then
          fail "$name: the file starts with '$header', not the CSV header"
        elif [ "$rows" -ne 8 ]; then
          fail "$name: the file holds $rows transactions, not 8: $(cat "$exported")"
        else
          echo "dialog-test: $name ok"
        fi
      fi
    fi
  fi
  end_program
fi

if [ "$failures" -gt 0 ]; then
  echo "dialog-test: $failures failed"
  exit 1
fi
echo "dialog-test: all cases passed"
