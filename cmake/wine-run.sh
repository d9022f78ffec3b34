#!/bin/sh
# Runs a Windows program of the cross build under Wine, in the build's own prefix, headless:
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]   run it (the prefix is made on first use)
#   wine-run.sh PREFIX --stop                  end the prefix's Wine server and X server
# The prefix maps the dialogs' Japanese font "ＭＳ Ｐゴシック" to IPAPGothic, as a Japanese
# Windows has it; its windows go to an Xvfb display of its own (TAVREL_WINE_DISPLAY=:0 shows
# them on a desktop instead).
set -eu
prefix=$1
shift
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
export WINEPREFIX="$prefix/wine" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: the prefix needs neither, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

stop() {
    wineserver -k 2>/dev/null || true
    if [ -f "$prefix/xvfb.pid" ]; then
        kill "$(cat "$prefix/xvfb.pid")" 2>/dev/null || true
        rm -f "$prefix/xvfb.pid" "$prefix/display"
    fi
}

# One X server per prefix, started by whichever run needs it first.
display() {
    if [ -f "$prefix/xvfb.pid" ] && kill -0 "$(cat "$prefix/xvfb.pid")" 2>/dev/null; then
        cat "$prefix/display"
        return
    fi
    n=$((100 + $(printf '%s' "$prefix" | cksum | cut -d' ' -f1) % 800))
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$prefix/xvfb.log" 2>&1 9>&- &
    echo $! >"$prefix/xvfb.pid"
    i=0
    while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    if [ ! -e "/tmp/.X11-unix/X$n" ]; then
        echo "wine-run: Xvfb :$n did not start:" >&2
        cat "$prefix/xvfb.log" >&2
        exit 1
    fi
    echo ":$n" >"$prefix/display"
    echo ":$n"
}

# The first run makes the prefix; the others wait for it (ctest runs tests in parallel).
prepare() {
    [ -f "$prefix/ready" ] && return
    DISPLAY=$1 wineboot --init >"$prefix/wineboot.log" 2>&1
    # The frame's caption buttons are glyphs of Marlett; Wine finds it only in the prefix's
    # Fonts folder, and without it draws their letters ("r" for the close button).
    marlett=/usr/share/wine/fonts/marlett.ttf
    if [ -f "$marlett" ]; then
        cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    reg="$prefix/fonts.reg"
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]' \
        '"ＭＳ Ｐゴシック"="IPAPGothic"' '"MS PGothic"="IPAPGothic"' \
        '"ＭＳ ゴシック"="IPAGothic"' '"MS Gothic"="IPAGothic"' '"MS UI Gothic"="IPAPGothic"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
        '"ＭＳ Ｐゴシック"="IPAPGothic"' '"MS PGothic"="IPAPGothic"' \
        '"ＭＳ ゴシック"="IPAGothic"' '"MS Gothic"="IPAGothic"' '"MS UI Gothic"="IPAPGothic"' '' |
        iconv -f UTF-8 -t UTF-16LE | { printf '\377\376'; cat; } >"$reg"
    DISPLAY=$1 wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >>"$prefix/wineboot.log" 2>&1
    wineserver -w
    touch "$prefix/ready"
}

if [ "${1:-}" = --stop ]; then
    stop
    exit 0
fi

exec 9>"$prefix/lock"
flock 9
disp=${TAVREL_WINE_DISPLAY:-$(display)}
prepare "$disp"
flock -u 9
exec 9>&-

DISPLAY=$disp exec wine "$@"
