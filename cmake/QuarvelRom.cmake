# The user's ROM translated at build time: QUARVEL_ROM names the image, whose
# 68000 and SH-2 code the build turns into the program's translated units and
# tables, compiled in place of the empty tables of translated/. Everything it
# makes stays in the build tree's translated/ folder.
#
# Also read in script mode by the tests (only the functions are defined then).

set(QUARVEL_ROM_M68K_UNITS 16)
set(QUARVEL_ROM_SH2_UNITS 8)

# quarvel_rom_verify(PATH EXPECTED_SHA1 OUT_SHA1 OUT_ERROR): the image's digest
# into OUT_SHA1, and into OUT_ERROR a sentence saying why the image cannot be
# translated (empty when it can).
function(quarvel_rom_verify path expected out_sha1 out_error)
    set(${out_sha1} "" PARENT_SCOPE)
    if(NOT EXISTS "${path}")
        set(${out_error} "QUARVEL_ROM ${path} does not exist" PARENT_SCOPE)
        return()
    endif()
    if(IS_DIRECTORY "${path}")
        set(${out_error} "QUARVEL_ROM ${path} is a folder, not a ROM image file" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E sha1sum "${path}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET)
    if(NOT result EQUAL 0 OR NOT output MATCHES "^([0-9a-f]+) ")
        set(${out_error} "QUARVEL_ROM ${path} cannot be read" PARENT_SCOPE)
        return()
    endif()
    set(sha1 "${CMAKE_MATCH_1}")
    set(${out_sha1} "${sha1}" PARENT_SCOPE)
    if(NOT sha1 STREQUAL expected)
        set(${out_error} "QUARVEL_ROM ${path} has SHA-1 ${sha1}, but this build supports only ${expected} (QUARVEL_SUPPORTED_SHA1, or the demo image's digest when that is empty)" PARENT_SCOPE)
        return()
    endif()
    set(${out_error} "" PARENT_SCOPE)
endfunction()

# Options of every generated SH-2 unit besides its optimisation level. GCC's
# straight-line vectoriser would pack the write-backs of the registers that
# translated functions hold into vector stores, and move the packing out of
# the cold paths of bus callbacks into the hot code.
set(QUARVEL_SH2_UNIT_OPTIONS -fno-tree-slp-vectorize)

# The generator's file names for COUNT units, PREFIX000.cpp onward, in OUT (a list).
function(quarvel_unit_files out prefix count)
    set(names "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(LENGTH "${i}" width)
        set(number "${i}")
        while(width LESS 3)
            set(number "0${number}")
            math(EXPR width "${width} + 1")
        endwhile()
        list(APPEND names "${prefix}${number}.cpp")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The file names the generator writes for the program, in OUT (a list).
function(quarvel_rom_output_names out)
    set(names recomp_m68k.h recomp_sh2.h recomp_tables.cpp)
    foreach(kind m68k sh2)
        string(TOUPPER "${kind}" upper)
        quarvel_unit_files(units "recomp_${kind}_" ${QUARVEL_ROM_${upper}_UNITS})
        list(APPEND names ${units})
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    return()
endif()

set(QUARVEL_ROM "" CACHE FILEPATH "ROM image whose code the build translates into the program (empty: no translated code)")

# quarvel_rom_translation(DEMO_SHA1 sha1 OUT_SOURCES var OUT_IS_DEMO var): checks QUARVEL_ROM at
# configure time and adds the build step that translates it. The demo image is
# translated from a coverage file the build records with quarvel-coverage; any
# other supported image from tools/translate/lists/, checked against them.
function(quarvel_rom_translation)
    cmake_parse_arguments(X "" "DEMO_SHA1;OUT_SOURCES;OUT_IS_DEMO" "" ${ARGN})
    quarvel_rom_verify("${QUARVEL_ROM}" "${QUARVEL_SUPPORTED_SHA1_EFFECTIVE}" sha1 problem)
    if(problem)
        message(FATAL_ERROR "${problem}")
    endif()
    set(out "${CMAKE_BINARY_DIR}/translated")
    set(input "${CMAKE_BINARY_DIR}/translated_input")
    file(MAKE_DIRECTORY "${input}")
    set(lists "${CMAKE_SOURCE_DIR}/tools/translate/lists")
    set(args --image "${QUARVEL_ROM}")
    set(is_demo 0)
    if(sha1 STREQUAL X_DEMO_SHA1)
        set(is_demo 1)
        if(NOT TARGET quarvel-coverage)
            message(FATAL_ERROR "QUARVEL_ROM ${QUARVEL_ROM} is the demo image, which is translated from a coverage run, but this build has no quarvel-coverage")
        endif()
        set(coverage "${input}/demo_coverage.txt")
        add_custom_command(OUTPUT "${coverage}"
            COMMAND quarvel-coverage "${QUARVEL_ROM}" 600 "${coverage}"
            DEPENDS quarvel-coverage "${QUARVEL_ROM}"
            COMMENT "Recording the demo's code coverage" VERBATIM)
        # The demo's SH-2 program lies where its header's copy source says,
        # not at the game's offset: the long at 0x3D4.
        file(READ "${QUARVEL_ROM}" sdram_base OFFSET 980 LIMIT 4 HEX)
        set(polls "${input}/demo_sh2_polls.txt")
        list(JOIN QUARVEL_DEMO_SH2_POLLS "," poll_labels)
        add_custom_command(OUTPUT "${polls}"
            COMMAND "${CMAKE_COMMAND}" -DNM=${QUARVEL_SH2_NM} -DELF=${CMAKE_BINARY_DIR}/demo/demo_sh2.elf
                    -DPOLLS=${poll_labels} -DOUT=${polls} -P "${CMAKE_SOURCE_DIR}/cmake/QuarvelSh2Polls.cmake"
            DEPENDS "${QUARVEL_ROM}" "${CMAKE_SOURCE_DIR}/cmake/QuarvelSh2Polls.cmake"
            COMMENT "Finding the demo's SH-2 polling loops" VERBATIM)
        list(APPEND args --coverage "${coverage}" --sh2-coverage "${coverage}"
             --sh2-sdram-base ${sdram_base} --sh2-polls "${polls}")
        set(inputs "${coverage}" "${polls}")
        set(how "the demo's coverage run")
    else()
        list(APPEND args --starts "${lists}/m68k_starts.txt" --sh2-lists "${lists}" --check "${lists}")
        # A difference from the lists hands the functions it lies in over to
        # the interpreters, unless the build asks for the strict check.
        if(NOT QUARVEL_STRICT_TRANSLATION)
            list(APPEND args --degrade "${CMAKE_BINARY_DIR}/translation_check")
        endif()
        file(GLOB inputs CONFIGURE_DEPENDS "${lists}/*.txt")
        set(how "the translation lists")
    endif()
    list(APPEND args --units ${QUARVEL_ROM_M68K_UNITS} --sh2-units ${QUARVEL_ROM_SH2_UNITS} --program)
    message(STATUS "QUARVEL_ROM ${QUARVEL_ROM}: translated from ${how} into ${out}")
    # The arguments, one a line: a new image or mode changes this file, which
    # reruns the generator even when the image's time stamp is older.
    list(JOIN args "\n" text)
    file(CONFIGURE OUTPUT "${input}/translate_args.txt" CONTENT "${text}\n" @ONLY)

    quarvel_rom_output_names(names)
    set(outputs "")
    foreach(name IN LISTS names)
        list(APPEND outputs "${out}/${name}")
    endforeach()
    add_custom_command(OUTPUT ${outputs}
        COMMAND "${CMAKE_COMMAND}" -DTOOL=$<TARGET_FILE:quarvel-translate>
                -DARGS_FILE=${input}/translate_args.txt -DOUT=${out}
                -DREPORTS=${CMAKE_BINARY_DIR}/translation_check
                -DM68K_UNITS=${QUARVEL_ROM_M68K_UNITS} -DSH2_UNITS=${QUARVEL_ROM_SH2_UNITS}
                -P "${CMAKE_SOURCE_DIR}/cmake/QuarvelRomGenerate.cmake"
        DEPENDS quarvel-translate "${QUARVEL_ROM}" "${input}/translate_args.txt" ${inputs}
                "${CMAKE_SOURCE_DIR}/cmake/QuarvelRomGenerate.cmake"
                "${CMAKE_SOURCE_DIR}/cmake/QuarvelRom.cmake"
        COMMENT "Translating the code of ${QUARVEL_ROM}"
        USES_TERMINAL VERBATIM)
    set(sh2_units ${outputs})
    list(FILTER sh2_units INCLUDE REGEX "/recomp_sh2_[0-9]+\\.cpp$")
    # The units build at the project's own optimisation level: on an image
    # sized like the game (tools/translate-cost.sh) the 68000 units take about
    # 25 s on 8 cores at -O3. The SH-2 units leave out the address sanitizer,
    # as the test builds' SH-2 units do: every access goes through the
    # runtime's inline bus functions, which the interpreter's tests cover.
    if(QUARVEL_SANITIZE)
        set_source_files_properties(${sh2_units} PROPERTIES COMPILE_OPTIONS
                                    "${QUARVEL_SH2_UNIT_OPTIONS};-fno-sanitize=address")
    else()
        set_source_files_properties(${sh2_units} PROPERTIES COMPILE_OPTIONS
                                    "${QUARVEL_SH2_UNIT_OPTIONS}")
    endif()
    set(sources ${outputs})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    set(${X_OUT_SOURCES} "${sources}" PARENT_SCOPE)
    set(${X_OUT_IS_DEMO} ${is_demo} PARENT_SCOPE)
endfunction()
