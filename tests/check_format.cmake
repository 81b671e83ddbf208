# SPDX-License-Identifier: GPL-3.0-or-later
file(GLOB_RECURSE sources
    ${ROOT}/app/*.[ch]* ${ROOT}/engine/*.[ch]* ${ROOT}/player/*.[ch]* ${ROOT}/platform/*.[ch]*
    ${ROOT}/controls/*.[ch]* ${ROOT}/ui/*.[ch]* ${ROOT}/cli/*.[ch]* ${ROOT}/tests/*.cpp
    ${ROOT}/tests/*.h ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h)
list(FILTER sources EXCLUDE REGEX "CMakeLists\\.txt$")
if(sources)
    execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "clang-format: the files above need formatting")
    endif()
endif()
