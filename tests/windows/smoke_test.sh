#!/usr/bin/env bash
# The Windows program as a new user meets it, under wine on an X display of its own (run it through xvfb-run):
# a fresh wine prefix, the program folder with server.ini naming the build machine's demo vendor simulator;
# the welcome prompt, a screenshot of the main window, Connect, the options, Start Installation, the licence,
# the run to its end; then the copy mode ("CPY ALL") and the delete mode ("DLT [6]") started as the manager
# starts them, with the plug-in folder checked after each, and the log checked throughout.
#   smoke_test.sh PROGRAM_FOLDER VENDOR_SIM OUT_FOLDER
# Screenshots go to OUT_FOLDER (main_window.png, connected.png, installed.png).
set -euo pipefail
program="$1" sim="$2" out="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() {
    echo "FAILED: $*" >&2
    [ -f "${log:-}" ] && { echo "--- log.txt" >&2; cat "$log" >&2; }
    # Where every thread of the running programs stands, for a program that stopped moving.
    echo "--- threads" >&2
    timeout 60 winedbg --command "bt all" < /dev/null 2>&1 |
        awk '/^Backtracing for thread/ { show = /Kandoro4Manager/ } show' | head -400 >&2 || true
    exit 1
}

rm -rf "$out"
mkdir -p "$out/app"
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program shows real windows on the display, whatever platform the Linux tests asked Qt for.
unset QT_QPA_PLATFORM
# Every wine process writes into files: one that kept ctest's output pipe would hold the run open.
wineboot -i > "$out/wine.log" 2>&1 < /dev/null
cleanup() {
    wineserver -k > /dev/null 2>&1 || true
    "$here/vendor_fixture.sh" stop "$out/vendor" || true
}
trap cleanup EXIT

"$here/vendor_fixture.sh" start "$sim" "$out/vendor"
cp -r "$program"/Kandoro4Manager.exe "$program"/*.dll "$program"/platforms "$program"/styles "$out/app/"
# server.ini beside the program, the certificate named as wine sees the build machine's files (drive Z:).
sed "s|^CAFile=|CAFile=Z:|" "$out/vendor/server.ini" > "$out/app/server.ini"
drive="$WINEPREFIX/drive_c"
# A VST host was installed before: its plug-in folder's parent exists.
mkdir -p "$drive/Program Files/Steinberg"
log="$drive/ProgramData/Kandoro4/Installer/log.txt"
plugin="$drive/Program Files/Steinberg/Vstplugins/kandoro4.dll"

window() { # window TITLE: the newest visible window of that title, waited for
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | tail -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.2
    done
    fail "no window \"$1\""
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
shot() { # shot WINDOW NAME
    xwd -id "$1" -silent > "$out/shot.xwd"
    python3 "$here/xwd_to_png.py" "$out/shot.xwd" "$out/$2.png"
}
logHas() { [ -f "$log" ] && grep -qF -- "$1" "$log"; }
waitLog() { # waitLog TEXT SECONDS
    for _ in $(seq $(($2 * 5))); do
        logHas "$1" && return 0
        sleep 0.2
    done
    fail "the log never said \"$1\""
}

(cd "$out/app" && wine Kandoro4Manager.exe > "$out/program.log" 2>&1 < /dev/null &)
prompt=$(window Acknowledge)
sleep 1
xdotool key --window "$prompt" Return
main=$(window "Kandoro Manager")
[ "$(xdotool getwindowgeometry "$main" | awk '/Geometry/ { print $2 }')" = 800x600 ] || fail "main window size"
waitLog "GUI Init Completed" 30
sleep 2 # painted
shot "$main" main_window
logHas "Manager location: Z:" || fail "the program's own place"

click "$main" 400 80
xdotool type --window "$main" "DEMO-KEY-1234"
click "$main" 48 53
options=$(window "Installation Options")
sleep 1
click "$options" 500 541
waitLog "Connection tasks completed." 60
sleep 2
shot "$main" connected

click "$main" 156 53
licence=$(window "License Agreement")
sleep 1
click "$licence" 612 456
# The run ends with the runtime check; its prompts are answered as a user would.
for _ in $(seq 600); do
    logHas "VC Redistributable" && break
    for title in "Acknowledge" "Runtime Install"; do
        w=$(xdotool search --onlyvisible --name "^$title\$" 2> /dev/null | tail -1 || true)
        [ -n "$w" ] && { sleep 0.5; xdotool key --window "$w" Return; }
    done
    sleep 0.5
done
logHas "VC Redistributable" || fail "the installation never ended"
sleep 3
shot "$main" installed
grep -q "^ERROR" "$log" && fail "errors in the log"
[ -f "$drive/Kandoro 4 Data/data/sounds/electro_sounds/Snare.wav" ] || fail "the sounds were not installed"
[ -f "$drive/ProgramData/Kandoro4/data/styles/players_models.sty" ] || fail "the styles were not installed"
[ -f "$plugin" ] || fail "the 64-bit plug-in was not copied"
xdotool windowclose "$main" 2> /dev/null || true

# The copy mode puts the plug-in back; the delete mode for the 64-bit format takes it away. The copy mode runs
# from the manager's own copy in %LOCALAPPDATA%\Kandoro4\Manager, which the start-menu entry starts: it must
# start there on its own. The data folder, open to every account, holds no program.
own="$drive/users/$(id -un)/AppData/Local/Kandoro4/Manager"
[ -f "$own/Kandoro4Manager.exe" ] && [ -f "$own/Qt6Core.dll" ] && [ -f "$own/platforms/qwindows.dll" ] ||
    fail "the manager's own copy or its DLLs are missing"
[ ! -e "$drive/Kandoro 4 Data/Kandoro4Manager.exe" ] || fail "a program in the data folder"
rm -f "$plugin"
(cd "$own" && wine Kandoro4Manager.exe CPY ALL > "$out/copy.log" 2>&1 < /dev/null)
[ -f "$plugin" ] || fail "CPY ALL did not copy the 64-bit plug-in"
(cd "$out/app" && wine Kandoro4Manager.exe DLT "[6]" > "$out/delete.log" 2>&1 < /dev/null)
[ ! -e "$plugin" ] || fail "DLT [6] left the 64-bit plug-in"
[ -d "$drive/ProgramData/Kandoro4" ] || fail "DLT [6] removed the product folder"
echo "smoke test passed: screenshots in $out"
