#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_install.sh CHECK PREFIX: one check of the tree `cmake --install` laid out in PREFIX.
# The environment names the source folder (TRIMBLY_SOURCE_DIR), the version (TRIMBLY_VERSION),
# the desktop id (TRIMBLY_APP_ID), the licence (TRIMBLY_LICENSE, an SPDX name) and whether the
# window program is built (TRIMBLY_WITH_WINDOW).
set -euo pipefail
check=$1
prefix=$2
source=$TRIMBLY_SOURCE_DIR
id=$TRIMBLY_APP_ID
cli="$prefix/bin/trimbly-cli"
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
manuals="$prefix/share/man/man1"
docs="$prefix/share/doc/trimbly"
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

# A gzip file as Debian wants it: best compression, no file name or time stamp in its header,
# so the same source always gives the same bytes.
check_debian_gzip() {
    gzip -t "$1" || fail "$1 is not a gzip file"
    local header
    header=$(od -A n -t u1 -N 9 "$1" | tr -s ' ' | sed 's/^ //')
    read -r -a bytes <<<"$header"
    ((bytes[3] & 8)) && fail "$1 keeps a file name"
    [[ "${bytes[4]}${bytes[5]}${bytes[6]}${bytes[7]}" == 0000 ]] || fail "$1 keeps a time stamp"
    [[ ${bytes[8]} -eq 2 ]] || fail "$1 is not compressed at gzip's best (-9)"
}

# The Debian name of a licence in the copyright file, for its SPDX name.
debian_licence() {
    case $1 in
        GPL-3.0-or-later) echo GPL-3+ ;;
        CC0-1.0) echo CC0-1.0 ;;
        *) fail "no Debian name known for $1" ;;
    esac
}

# The first line of a program's --version, and its licence line.
check_version_output() {
    local program=$1 name=$2 out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) ||
        fail "$name --version"
    [[ $(head -n 1 <<<"$out") == "$name $TRIMBLY_VERSION" ]] || fail "$name --version: $out"
    grep -q -x -F "License $TRIMBLY_LICENSE: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>." \
        <<<"$out" || fail "$name --version does not state the licence: $out"
}

case $check in
layout)
    # Exactly these files, so nothing of the build (tests, tools) leaks into an installation.
    expected=(bin/trimbly-cli libexec/trimbly/trimbly-cli share/trimbly/setting.ini
        share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg
        share/metainfo/$id.metainfo.xml share/man/man1/trimbly-cli.1.gz
        share/bash-completion/completions/trimbly-cli
        share/doc/trimbly/copyright share/doc/trimbly/changelog.gz)
    [[ $TRIMBLY_WITH_WINDOW == 1 ]] && expected+=(bin/trimbly share/man/man1/trimbly.1.gz)
    for language in "$source"/resources/languages/*.ini; do
        expected+=("share/trimbly/languages/$(basename "$language")")
    done
    for skin in "$source"/resources/images/*.png "$source"/resources/images/src/*.svg; do
        expected+=("share/trimbly/images/$(basename "$skin")")
    done
    for page in "$source"/resources/help/*; do
        expected+=("share/trimbly/help/$(basename "$page")")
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
    [[ $("$cli" --version | head -n 1) == "trimbly-cli $TRIMBLY_VERSION" ]] ||
        fail "installed trimbly-cli --version"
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
    pages=(trimbly-cli)
    [[ $TRIMBLY_WITH_WINDOW == 1 ]] && pages+=(trimbly)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for page in "${pages[@]}"; do
        check_debian_gzip "$manuals/$page.1.gz"
        gzip -d -c "$manuals/$page.1.gz" >"$work/$page.1"
        warnings=$(groff -man -Tutf8 -ww -z "$work/$page.1" 2>&1)
        [[ -z $warnings ]] || fail "groff ($page): $warnings"
        if command -v man >/dev/null; then
            # As a user reads it: man finds the compressed page and shows groff's warnings.
            warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$manuals/$page.1.gz" 2>&1 >/dev/null)
            [[ -z $warnings ]] || fail "man ($page): $warnings"
        fi
        title=$(tr '[:lower:]' '[:upper:]' <<<"$page")
        grep -q "^\.TH $title 1 .*\"Trimbly $TRIMBLY_VERSION\"" "$work/$page.1" ||
            fail "no version in the .TH line of $page(1)"
    done

    manual=$work/trimbly-cli.1
    for command in $(cli_commands); do
        grep -q "^\.B $command " "$manual" || fail "the manual does not describe '$command'"
        for option in $(command_options "$command"); do
            grep -q -F -- "${option//-/\\-}" "$manual" || fail "the manual does not name $option ($command)"
        done
    done
    grep -q -F -- '\-\-version' "$manual" || fail "the manual does not name --version"

    if [[ $TRIMBLY_WITH_WINDOW == 1 ]]; then
        manual=$work/trimbly.1
        # Every section and key of setting.ini, as the program names them, in bold.
        names=$(sed -n 's/^inline constexpr char k[A-Za-z]*\(Section\|Key\|KeyPrefix\)\[\] = "\([^"]*\)";.*/\2/p' \
            "$source/app/settings_file.h")
        [[ -n $names ]] || fail "no setting names found in app/settings_file.h"
        bold=$(grep -E '^\.BR? ' "$manual")
        for name in $names; do
            grep -q -E "(\[$name\]|[\" ]$name[\" ,]|[\" ]${name}1 )" <<<"$bold" ||
                fail "trimbly(1) does not name the setting '$name'"
        done
        # The files the program keeps, by the names it gives them.
        for name in $(sed -n 's/^inline constexpr char k[A-Za-z]*\(FileName\|FolderName\)\[\] = "\([^"]*\)";.*/\2/p' \
            "$source/app/program_folder.h"); do
            grep -q -F "$name" "$manual" || fail "trimbly(1) does not name the file '$name'"
        done
        grep -q -F -- '\-\-version' "$manual" || fail "trimbly(1) does not name --version"
    fi
    ;;
licence)
    licence=$TRIMBLY_LICENSE
    common=/usr/share/common-licenses/GPL-3
    if [[ -f $common ]]; then
        cmp "$source/LICENSE" "$common" || fail "LICENSE is not the GPL version 3 text of $common"
    else
        [[ $(sed -n 1,2p "$source/LICENSE" | tr -s ' ' | sed 's/^ //') == $'GNU GENERAL PUBLIC LICENSE\nVersion 3, 29 June 2007' ]] ||
            fail "LICENSE is not the GPL version 3"
    fi
    grep -q -F "$licence" "$source/README.md" || fail "the README does not name $licence"
    grep -q -x -F "  <project_license>$licence</project_license>" "$metainfo" ||
        fail "the metadata's project_license is not $licence"
    check_version_output "$cli" trimbly-cli
    [[ $TRIMBLY_WITH_WINDOW == 1 ]] && check_version_output "$prefix/bin/trimbly" trimbly

    copyright=$docs/copyright
    [[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
        fail "the copyright file is not in the machine-readable format"
    # Files: PATTERN and its License:, one pair a line.
    stanzas=$(awk '/^Files:/ { files = $2 } /^License:/ && files != "" { print files, $2; files = "" }' "$copyright")
    grep -q -x -F "* $(debian_licence "$licence")" <<<"$stanzas" ||
        fail "the copyright file does not give every file the $licence"
    # A file named apart exists and states the same licence in its SPDX line.
    while read -r pattern stanza_licence; do
        [[ $pattern == "*" ]] && continue
        [[ -f "$source/$pattern" ]] || fail "the copyright file names $pattern, which does not exist"
        spdx=$(grep -o -m 1 'SPDX-License-Identifier: [^ ]*' "$source/$pattern" | cut -d' ' -f2)
        [[ -n $spdx ]] || fail "$pattern has no SPDX line"
        [[ $(debian_licence "$spdx") == "$stanza_licence" ]] ||
            fail "$pattern states $spdx, the copyright file $stanza_licence"
    done <<<"$stanzas"
    # Every licence a Files paragraph names has a paragraph of its own with its text.
    missing=$(awk 'BEGIN { RS = "" }
        $1 == "Files:" { for (i = 1; i < NF; i++) if ($i == "License:") used[$(i + 1)] = 1 }
        $1 == "License:" && NF > 2 { text[$2] = 1 }
        END { for (name in used) if (!(name in text)) print name }' "$copyright")
    [[ -z $missing ]] || fail "the copyright file has no text for: $missing"
    ;;
changelog)
    check_debian_gzip "$docs/changelog.gz"
    cmp <(gzip -d -c "$docs/changelog.gz") "$source/packaging/changelog" ||
        fail "changelog.gz is not packaging/changelog"
    newest=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version) ||
        fail "dpkg-parsechangelog cannot read packaging/changelog"
    [[ $newest == "$TRIMBLY_VERSION" ]] || fail "the changelog's newest entry is $newest, the program $TRIMBLY_VERSION"
    long=$(awk 'length > 80 { print FILENAME ":" FNR }' "$source/packaging/changelog")
    [[ -z $long ]] || fail "changelog lines over 80 columns: $long"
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
