# Sourced by wine-run.sh and wine-session.sh: the environment every Wine process of the tests
# shares. The prefix lives in the build folder; Mono and Gecko are not offered when it is made;
# Wine's own log stays quiet; the locale is fixed, so the system's ANSI code page is 1252 and
# the program's Windows-1251 text cannot pass by accident.
state=$1
export WINEPREFIX="$state/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
