#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_spdx.sh ROOT LICENCE: every source file under ROOT names LICENCE in one SPDX line at its
# top: the first line of a C or C++ file ("// ..."), the first line of a shell, CMake or Python
# file ("# ..."), or the second when the first is a "#!" line. Prints each file that does not,
# with the reason, and exits 1 if there is one. In a git checkout the files are those git tracks
# or would track (new files too); elsewhere every file but the build folders.
set -euo pipefail
root=$1
licence=$2
tag="SPDX-License-Identifier:"

source_files() {
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$root" ls-files --cached --others --exclude-standard
    else
        (cd "$root" && find . \( -path ./.git -o -path './build*' -o -path ./.cache \) -prune -o \
            -type f -print | sed 's|^\./||')
    fi
}

# Sets `comment` to what starts the line in FILE ("//" or "#"), or to nothing when FILE is not
# a source file. FIRST is its first line.
comment_of() {
    case $1 in
        *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp) comment="//" ;;
        *.sh | *.bash | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt | *.bash-completion) comment="#" ;;
        *) [[ $2 == "#!"* ]] && comment="#" || comment="" ;;
    esac
}

faults=0
fault() {
    echo "$1: $2"
    faults=$((faults + 1))
}

checked=()
while IFS= read -r file; do
    [[ -f "$root/$file" ]] || continue # listed by git but deleted in the work tree
    first="" second=""
    { IFS= read -r first || true; IFS= read -r second || true; } <"$root/$file"
    comment_of "$file" "$first"
    [[ -n $comment ]] || continue
    expected="$comment $tag $licence"
    if [[ $comment == "#" && $first == "#!"* ]]; then
        [[ $second == "$expected" ]] || fault "$file" "line 2 (after #!) is not '$expected'"
    elif [[ $second == "#!"* ]]; then
        fault "$file" "the #! line is not the first"
    elif [[ $first != "$expected" ]]; then
        fault "$file" "line 1 is not '$expected'"
    else
        checked+=("$file")
    fi
done < <(source_files)

# Files with a right first line may still state another licence further down.
if [[ ${#checked[@]} -gt 0 ]]; then
    while IFS=: read -r file count; do
        [[ $count -eq 1 ]] || fault "$file" "$count SPDX lines, expected one"
    done < <(cd "$root" && printf '%s\0' "${checked[@]}" |
        xargs -0 grep -c -H -E "^[[:space:]]*(//|#|/?\*)[[:space:]]*$tag")
fi

if [[ $faults -ne 0 ]]; then
    echo "FAIL: $faults source files lack the line '$tag $licence' at their top" >&2
    exit 1
fi
