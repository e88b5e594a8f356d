# The configure-time check of QUARVEL_ROM: a missing file, a folder and an
# image of another digest stop the configuration with a sentence saying
# which; the supported image passes with its digest.
#   cmake -DSOURCE=dir -DWORK=dir -P verify_test.cmake
include("${SOURCE}/cmake/QuarvelRom.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/folder")
file(WRITE "${WORK}/game.bin" "abc")
set(abc a9993e364706816aba3e25717850c26c9cd0d89d)  # the SHA-1 of "abc"
set(other 0000000000000000000000000000000000000000)

set(cases
    "missing|${WORK}/none.bin|${abc}|QUARVEL_ROM ${WORK}/none.bin does not exist"
    "folder|${WORK}/folder|${abc}|QUARVEL_ROM ${WORK}/folder is a folder, not a ROM image file"
    "other digest|${WORK}/game.bin|${other}|QUARVEL_ROM ${WORK}/game.bin has SHA-1 ${abc}, but this build supports only ${other} (QUARVEL_SUPPORTED_SHA1, or the demo image's digest when that is empty)"
    "supported|${WORK}/game.bin|${abc}|")
foreach(c IN LISTS cases)
    string(REPLACE "|" ";" fields "${c}")
    list(GET fields 0 name)
    list(GET fields 1 path)
    list(GET fields 2 expected)
    list(LENGTH fields n)
    set(want "")
    if(n GREATER 3)
        list(GET fields 3 want)
    endif()
    quarvel_rom_verify("${path}" "${expected}" sha1 problem)
    if(NOT problem STREQUAL want)
        message(SEND_ERROR "${name}: '${problem}', expected '${want}'")
    endif()
    if(name STREQUAL "supported" AND NOT sha1 STREQUAL abc)
        message(SEND_ERROR "${name}: digest '${sha1}'")
    endif()
endforeach()
