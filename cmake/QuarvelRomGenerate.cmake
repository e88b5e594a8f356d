# Runs quarvel-translate for the program into a temporary folder beside OUT and
# puts its files in place of OUT's only when the generator and its check
# succeeded and every expected file is there: a failed or partial run leaves
# OUT as it was and fails the build, so no unit of another run is ever mixed in.
# A check that degrades (--degrade) succeeds with differences; their reports
# go to REPORTS all the same.
#   cmake -DTOOL=exe -DARGS_FILE=file -DOUT=dir -DREPORTS=dir
#         -DM68K_UNITS=n -DSH2_UNITS=n -P QuarvelRomGenerate.cmake
# ARGS_FILE holds the tool's arguments one a line; "--out DIR" is added.
foreach(name TOOL ARGS_FILE OUT REPORTS M68K_UNITS SH2_UNITS)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "QuarvelRomGenerate.cmake needs -D${name}")
    endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/QuarvelRom.cmake")
set(QUARVEL_ROM_M68K_UNITS ${M68K_UNITS})
set(QUARVEL_ROM_SH2_UNITS ${SH2_UNITS})

file(STRINGS "${ARGS_FILE}" args)
set(temp "${OUT}.partial")
file(REMOVE_RECURSE "${temp}")
file(MAKE_DIRECTORY "${temp}")
string(TIMESTAMP started "%s")
execute_process(COMMAND "${TOOL}" ${args} --out "${temp}" RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    # A check report names the differences; keep it where the build can show it.
    set(details "")
    foreach(report m68k_check.txt sh2_check.txt)
        if(EXISTS "${temp}/${report}")
            file(STRINGS "${temp}/${report}" lines)
            list(LENGTH lines count)
            if(count GREATER 1)
                file(MAKE_DIRECTORY "${REPORTS}")
                file(COPY_FILE "${temp}/${report}" "${REPORTS}/${report}")
                list(SUBLIST lines 1 10 first)
                list(JOIN first "\n  " first)
                string(APPEND details "\nthe report is ${REPORTS}/${report}; its first differences:\n  ${first}")
            endif()
        endif()
    endforeach()
    file(REMOVE_RECURSE "${temp}")
    # Plain messages are not re-wrapped, so paths and differences stay whole.
    if(details)
        message("the translated code differs from the translation lists; ${OUT} was not replaced${details}")
        message(FATAL_ERROR "translation check failed")
    endif()
    message("quarvel-translate failed (status ${result}); the translated code in ${OUT} was not replaced")
    message(FATAL_ERROR "translation failed")
endif()

quarvel_rom_output_names(names)
foreach(name IN LISTS names)
    if(NOT EXISTS "${temp}/${name}")
        file(REMOVE_RECURSE "${temp}")
        message("quarvel-translate succeeded but wrote no ${name}; the translated code in ${OUT} was not replaced")
        message(FATAL_ERROR "translation incomplete")
    endif()
endforeach()
file(REMOVE_RECURSE "${OUT}" "${REPORTS}")
# Differences that the degrading check handed over: their reports stay in
# REPORTS, which the program's log names.
foreach(report m68k_check.txt sh2_check.txt)
    if(EXISTS "${temp}/${report}")
        file(STRINGS "${temp}/${report}" lines REGEX "^handover ")
        if(lines)
            list(LENGTH lines count)
            file(MAKE_DIRECTORY "${REPORTS}")
            file(COPY_FILE "${temp}/${report}" "${REPORTS}/${report}")
            message("${count} functions hand over to the interpreter where the translated code differs from the translation lists; the report is ${REPORTS}/${report}")
        endif()
    endif()
endforeach()
file(RENAME "${temp}" "${OUT}")
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "translated code in ${OUT} (${seconds} s)")
