#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_package.sh CHECK BUILD WORK: the Debian package made from the build, as Debian's tools and
# a user's machine see it.
#   build    makes the package into WORK (cpack), for the other checks
#   contents reads its fields and files, installs it (with dpkg -i on a CI machine, run as root;
#            otherwise unpacked into a fresh root below WORK) and runs what it installed:
#            trimbly-cli --version, trimbly-cli probe on a generated file, and the window
#            program under Xvfb for a moment
#   lintian  runs lintian on it, overrides ignored, and fails on any error or warning (exit 77,
#            skipped, where lintian is not installed)
# The environment names the version (TRIMBLY_VERSION), the fixture tool (TRIMBLY_FIXTURE_TOOL)
# and whether the window program is built (TRIMBLY_WITH_WINDOW).
set -euo pipefail
check=$1
build=$2
work=$3
version=$TRIMBLY_VERSION
deb="$work/trimbly_${version}_$(dpkg --print-architecture).deb"
skipped=77

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case $check in
build)
    rm -rf "$work"
    mkdir -p "$work"
    cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack"; }
    [[ -f $deb ]] || fail "no $deb: $(ls "$work")"
    exit 0
    ;;
lintian)
    command -v lintian >/dev/null || { echo "lintian is not installed"; exit $skipped; }
    [[ -f $deb ]] || fail "no $deb"
    # Every tag with its level; informational ones are shown but do not fail.
    status=0
    report=$(lintian --no-cfg --no-override --display-info --tag-display-limit 0 \
        --fail-on error,warning "$deb" 2>&1) || status=$?
    echo "$report"
    faults=$(grep -E '^[EW]: ' <<<"$report" || true)
    [[ -z $faults && $status -eq 0 ]] ||
        fail "lintian exited $status; errors and warnings:"$'\n'"$faults"
    exit 0
    ;;
contents) ;;
*) fail "unknown check $check" ;;
esac
[[ -f $deb ]] || fail "no $deb"
rm -rf "$work/root" "$work/home"

# Dependencies come from the linked libraries, plus Qt's window-system plugins.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
needed=(libavformat59 libavcodec59 libswscale6 libsdl2-2.0-0 qt6-qpa-plugins)
[[ $TRIMBLY_WITH_WINDOW == 1 ]] && needed+=(libqt6widgets6 libqt6svg6)
for package in "${needed[@]}"; do
    grep -q -E "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *fonts-lohit-taml* ]] || fail "no fonts recommended"
description=$(dpkg-deb -f "$deb" Description)
[[ $description != *";"* ]] || fail "the description is a CMake list"
[[ $(wc -l <<<"$description") -gt 2 ]] || fail "the description is not cut into lines: $description"
long=$(awk 'length > 80' <<<"$description")
[[ -z $long ]] || fail "description lines over 80 columns: $long"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ && $maintainer != *@localhost* ]] ||
    fail "the Maintainer is not a name and an address: $maintainer"
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
paths=(./usr/bin/trimbly-cli ./usr/libexec/trimbly/trimbly-cli ./usr/share/trimbly/setting.ini
    ./usr/share/trimbly/languages/english.ini ./usr/share/man/man1/trimbly-cli.1.gz
    ./usr/share/doc/trimbly/copyright ./usr/share/doc/trimbly/changelog.gz)
[[ $TRIMBLY_WITH_WINDOW == 1 ]] && paths+=(./usr/bin/trimbly ./usr/share/man/man1/trimbly.1.gz)
for path in "${paths[@]}"; do
    grep -q -x -F "$path" <<<"$contents" || fail "the package lacks $path"
done

if [[ ${CI:-} == true && $(id -u) -eq 0 ]]; then
    dpkg -i "$deb" || fail "dpkg -i"
    # Removed with a clean environment: the checks below point XDG folders at a test home, and
    # dpkg's triggers (the desktop database) must not see them.
    trap 'env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg -r trimbly >/dev/null' EXIT
    prefix=/usr
else
    # Every dependency must already be met here: apt would install nothing but the package.
    plan=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1) || fail "apt-get: $plan"
    others=$(grep '^Inst ' <<<"$plan" | grep -v '^Inst trimbly ' || true)
    [[ -z $others ]] || fail "installing would also need: $others"
    dpkg-deb -x "$deb" "$work/root"
    prefix=$work/root/usr
fi
for program in bin/trimbly-cli libexec/trimbly/trimbly-cli; do
    file "$prefix/$program" | grep -q ', stripped' || fail "$program is not stripped"
done

[[ $("$prefix/bin/trimbly-cli" --version | head -n 1) == "trimbly-cli $version" ]] ||
    fail "trimbly-cli --version: $("$prefix/bin/trimbly-cli" --version)"
video=$("$TRIMBLY_FIXTURE_TOOL" --dir "$work" --name packaged --duration 1)
probe=$("$prefix/bin/trimbly-cli" probe "$video" --json) || fail "trimbly-cli probe: $probe"
grep -q '"srcWidth": 320' <<<"$probe" || fail "trimbly-cli probe: $probe"

if [[ $TRIMBLY_WITH_WINDOW == 1 ]]; then
    window=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/trimbly" --version) ||
        fail "trimbly --version without a display"
    [[ $(head -n 1 <<<"$window") == "trimbly $version" ]] || fail "trimbly --version: $window"
    # A user of its own; no data folder but the installed one, found from the executable.
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
    export XDG_DATA_HOME=$work/home/data XDG_DATA_DIRS=$work/home/none
    export QT_QPA_PLATFORM=xcb SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
    mkdir -p "$HOME"
    # Still running after a few seconds (timeout's 124) is a start; an early exit is a failure.
    status=0
    xvfb-run -a -s "-screen 0 1024x768x24" timeout 4 "$prefix/bin/trimbly" \
        >"$work/trimbly.log" 2>&1 || status=$?
    [[ $status -eq 124 ]] || { cat "$work/trimbly.log"; fail "trimbly ended with $status at once"; }
    cmp "$prefix/share/trimbly/setting.ini" "$XDG_CONFIG_HOME/trimbly/setting.ini" ||
        fail "setting.ini was not seeded from the installed data folder"
fi
echo "ok: $deb"
