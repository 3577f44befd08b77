# Writes OUTPUT, the header of the program's version (VERSION) and of the commit it is built
# from (SOURCE_DIR's HEAD, "-dirty" with uncommitted changes, "unknown" outside git); only
# when its text changes, so that an unchanged build compiles nothing again.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
    set(commit "unknown")
else()
    execute_process(COMMAND git -C "${SOURCE_DIR}" diff --quiet HEAD --
        RESULT_VARIABLE changed OUTPUT_QUIET ERROR_QUIET)
    if(changed)
        string(APPEND commit "-dirty")
    endif()
endif()
set(text "#pragma once\n#define ORVX_VERSION \"${VERSION}\"\n#define ORVX_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
