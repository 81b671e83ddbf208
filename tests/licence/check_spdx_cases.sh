#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_spdx_cases.sh CHECKER: runs the SPDX check on a small tree of right and wrong files and
# expects it to name exactly the wrong ones.
set -euo pipefail
checker=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

good_cpp="// SPDX-License-Identifier: GPL-3.0-or-later"
good_hash="# SPDX-License-Identifier: GPL-3.0-or-later"
# path, content (printf format), whether the check must name it
cases=(
    "engine/good.h" "$good_cpp\n#pragma once\n" ok
    "engine/missing.h" "#pragma once\n" fault
    "engine/late.cpp" "// The probe.\n$good_cpp\n" fault
    "engine/other.cpp" "// SPDX-License-Identifier: MIT\n" fault
    "engine/two.cpp" "$good_cpp\n// SPDX-License-Identifier: MIT\n" fault
    "engine/block.cpp" "$good_cpp\n/* SPDX-License-Identifier: MIT */\n" fault
    "ui/hash.cpp" "$good_hash\n" fault
    "scripts/run.sh" "#!/usr/bin/env bash\n$good_hash\nexit 0\n" ok
    "scripts/first.sh" "$good_hash\n#!/usr/bin/env bash\n" fault
    "scripts/bare.sh" "#!/bin/sh\nexit 0\n" fault
    "scripts/sourced.sh" "$good_hash\nhelper() { :; }\n" ok
    "scripts/tool" "#!/usr/bin/env python3\n$good_hash\n" ok
    "scripts/other-tool" "#!/usr/bin/env python3\nprint()\n" fault
    "scripts/gen.py" "print()\n" fault
    "CMakeLists.txt" "$good_hash\nproject(x)\n" ok
    "engine/CMakeLists.txt" "$good_cpp\n" fault
    "tests/check.cmake" "message(x)\n" fault
    "packaging/x.bash-completion" "complete -F _x x\n" fault
    "resources/english.ini" "[APPLICATION]\n" ok
    "README.md" "# Read me\n" ok
    "build/generated.cpp" "int x;\n" ok
    "build-asan/generated.h" "int x;\n" ok
)
expected=()
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    mkdir -p "$tree/$(dirname "${cases[i]}")"
    printf "${cases[i + 1]}" >"$tree/${cases[i]}"
    [[ ${cases[i + 2]} == fault ]] && expected+=("${cases[i]}")
done

status=0
output=$(bash "$checker" "$tree" GPL-3.0-or-later 2>/dev/null) || status=$?
[[ $status -eq 1 ]] || { echo "FAIL: the check exited $status on wrong files"; exit 1; }
diff <(printf '%s\n' "${expected[@]}" | sort) <(cut -d: -f1 <<<"$output" | sort) ||
    { echo "FAIL: the check named other files (< expected, > named)"; echo "$output"; exit 1; }

# A tree of right files only passes.
for file in "${expected[@]}"; do rm "$tree/$file"; done
bash "$checker" "$tree" GPL-3.0-or-later || { echo "FAIL: right files were refused"; exit 1; }
echo PASS
