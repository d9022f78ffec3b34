#!/bin/sh
# The dialogs at 150% and 200%: the window tests' dialog cases in a Wine prefix of that
# resolution each (LogPixels 144 and 192), their screenshots named *_144dpi, *_192dpi.
#   hidpi.sh <wine-run.sh> <build dir> <win32_window_tests.exe>
set -eu
wine_run=$1 build=$2 tests=$3
status=0
for dpi in 144 192; do
    prefix=$build/wine-$dpi
    "$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null
    TAVREL_SCREENSHOT_SUFFIX=_${dpi}dpi "$wine_run" "$prefix" "$tests" --gtest_brief=1 \
        '--gtest_filter=ConnectDialog.*:Dialogs.*:MainWindow.TabReaches*:MainWindow.AltSpace*' || status=1
    "$wine_run" "$prefix" --stop
done
exit $status
