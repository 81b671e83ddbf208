#!/usr/bin/env bash
# check_install.sh CHECK PREFIX: one check of the tree `cmake --install` laid out in PREFIX.
# The environment names the source folder (TRIMBLY_SOURCE_DIR), the version (TRIMBLY_VERSION),
# the desktop id (TRIMBLY_APP_ID) and whether the window program is built (TRIMBLY_WITH_WINDOW).
set -euo pipefail
check=$1
prefix=$2
source=$TRIMBLY_SOURCE_DIR
id=$TRIMBLY_APP_ID
cli="$prefix/bin/trimbly-cli"
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
manual="$prefix/share/man/man1/trimbly-cli.1"
completion="$prefix/share/bash-completion/completions/trimbly-cli"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The commands `trimbly-cli --help` lists, one a line.
cli_commands() {
    "$cli" --help | sed -n 's/^  \([a-z]\+\) .*/\1/p'
}

# The long options a command's usage text names (printed when the command is given nothing).
command_options() {
    { "$cli" "$1" 2>&1 || true; } | grep -o -- '--[a-z][a-z-]*' | sort -u
}

# The value of a key of the desktop entry's main group.
desktop_key() {
    sed -n "s/^$1=//p" "$desktop"
}

case $check in
layout)
    # Exactly these files, so nothing of the build (tests, tools) leaks into an installation.
    expected=(bin/trimbly-cli libexec/trimbly/trimbly-cli share/trimbly/setting.ini
        share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg
        share/metainfo/$id.metainfo.xml share/man/man1/trimbly-cli.1
        share/bash-completion/completions/trimbly-cli)
    [[ $TRIMBLY_WITH_WINDOW == 1 ]] && expected+=(bin/trimbly)
    for language in "$source"/resources/languages/*.ini; do
        expected+=("share/trimbly/languages/$(basename "$language")")
    done
    for skin in "$source"/resources/images/*.png "$source"/resources/images/src/*.svg; do
        expected+=("share/trimbly/images/$(basename "$skin")")
    done
    diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
        fail "the installed files differ from the expected ones (< expected, > installed)"
    for program in bin/trimbly-cli libexec/trimbly/trimbly-cli bin/trimbly; do
        [[ -e "$prefix/$program" ]] && { [[ -x "$prefix/$program" ]] || fail "$program is not executable"; }
    done
    cmp "$source/resources/setting.ini" "$prefix/share/trimbly/setting.ini" || fail "setting.ini differs"
    for skin in "$source"/resources/images/*.png; do
        cmp "$skin" "$prefix/share/trimbly/images/$(basename "$skin")" || fail "$skin differs"
    done
    # The language files carry the version.
    grep -q -F "$TRIMBLY_VERSION" "$prefix/share/trimbly/languages/english.ini" ||
        fail "english.ini does not name version $TRIMBLY_VERSION"
    [[ $("$cli" --version) == "trimbly-cli $TRIMBLY_VERSION" ]] || fail "installed trimbly-cli --version"
    ;;
desktop_entry)
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    [[ $(desktop_key Exec) == "trimbly %F" ]] || fail "Exec is '$(desktop_key Exec)'"
    [[ $(desktop_key Categories) == "AudioVideo;Video;AudioVideoEditing;" ]] ||
        fail "Categories is '$(desktop_key Categories)'"
    [[ -f "$prefix/share/icons/hicolor/scalable/apps/$(desktop_key Icon).svg" ]] ||
        fail "no scalable icon named '$(desktop_key Icon)'"
    ;;
metainfo)
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
    # The tree as a software centre reads it: metadata, desktop entry and icon together.
    appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metadata does not launch $id.desktop"
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
    [[ $newest == "$TRIMBLY_VERSION" ]] || fail "newest release $newest, program $TRIMBLY_VERSION"
    ;;
mime_types)
    # The open-file dialog's extensions, each with the type the shared MIME database gives it,
    # or "-" where the database has no video type for it (the dialog still offers the file).
    table=(
        rm application/vnd.rn-realmedia rmvb application/vnd.rn-realmedia
        flv video/x-flv swf application/vnd.adobe.flash.movie f4v video/mp4
        mov video/quicktime qt video/quicktime avi video/x-msvideo
        mpg video/mpeg mpeg video/mpeg mod - tod - mts video/mp2t ts video/mp2t nut - h264 -
        nsv video/x-nsv dv video/dv m2t video/mp2t vob video/mpeg dat - mkv video/x-matroska
        mp4 video/mp4 m4v video/mp4 3gp video/3gpp 3g2 video/3gpp2 3gpp video/3gpp
        asf application/vnd.ms-asf wmv video/x-ms-wmv wm -
    )
    filter="*.rm;*.rmvb;*.flv;*.swf;*.f4v;*.mov;*.qt;*.avi;*.mpg;*.mpeg;*.mod;*.tod;*.mts;*.ts;*.nut;*.h264;*.nsv;*.dv;*.m2t;*.vob;*.dat;*.mkv;*.mp4;*.m4v;*.3gp;*.3g2;*.3gpp;*.asf;*.wmv;*.wm"
    table_extensions=$(for ((i = 0; i < ${#table[@]}; i += 2)); do printf '*.%s;' "${table[i]}"; done)
    [[ "$table_extensions" == "$filter;" ]] || fail "the table does not follow the open-file filter"
    globs=/usr/share/mime/globs2
    [[ -f $globs ]] || fail "$globs is missing (package shared-mime-info)"
    expected=()
    for ((i = 0; i < ${#table[@]}; i += 2)); do
        extension=${table[i]} type=${table[i + 1]}
        known=$(awk -F: -v glob="*.$extension" 'tolower($3) == glob { print $2 }' "$globs")
        if [[ $type == - ]]; then
            ! grep -q '^video/' <<<"$known" || fail "*.$extension is now known as $known"
        else
            grep -q -x -F "$type" <<<"$known" || fail "*.$extension is not $type but '$known'"
            expected+=("$type")
        fi
    done
    diff <(printf '%s\n' "${expected[@]}" | sort -u) <(desktop_key MimeType | tr ';' '\n' | sed '/^$/d' | sort) ||
        fail "MimeType differs from the types of the open-file filter (< expected, > listed)"
    ;;
man_page)
    warnings=$(groff -man -Tutf8 -ww -z "$manual" 2>&1)
    [[ -z $warnings ]] || fail "groff: $warnings"
    grep -q "^\.TH TRIMBLY-CLI 1 .*\"Trimbly $TRIMBLY_VERSION\"" "$manual" || fail "no version in .TH"
    for command in $(cli_commands); do
        grep -q "^\.B $command " "$manual" || fail "the manual does not describe '$command'"
        for option in $(command_options "$command"); do
            grep -q -F -- "${option//-/\\-}" "$manual" || fail "the manual does not name $option ($command)"
        done
    done
    grep -q -F -- '\-\-version' "$manual" || fail "the manual does not name --version"
    ;;
bash_completion)
    # complete WORDS...: what the completion offers for the last word, sorted, one a line.
    complete_words() {
        bash --norc --noprofile -c '
            source "$0"
            COMP_WORDS=("$@")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _trimbly_cli
            printf "%s\n" "${COMPREPLY[@]}" | sed "/^\$/d" | sort' "$completion" trimbly-cli "$@"
    }
    diff <({ cli_commands; echo --help; echo --version; } | sort) <(complete_words "") ||
        fail "the first word does not complete to the commands of --help"
    diff <(echo thumbnail) <(complete_words th) || fail "'th' does not complete to thumbnail"
    for command in $(cli_commands); do
        diff <(command_options "$command") <(complete_words "$command" FILE --) ||
            fail "'$command --' does not complete to its options (< usage, > completion)"
    done
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    touch "$folder/holiday clip.mp4"
    diff <(echo "$folder/holiday clip.mp4") <(complete_words cut "$folder/hol") ||
        fail "a file name does not complete"
    diff <(echo "$folder/holiday clip.mp4") <(complete_words cut a.mp4 --output "$folder/h") ||
        fail "--output does not complete a file name"
    [[ -z $(complete_words cut a.mp4 --start "$folder/h") ]] || fail "--start offers file names"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
