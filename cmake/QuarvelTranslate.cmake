# quarvel_translate(TARGET target NAMESPACE ns (IMAGE file | CHUNKS file)
#                   (STARTS pc... | STARTS_FILE f) [HOOKS pc... | HOOKS_FILE f]
#                   [UNITS n] [CAP n] [OPT level] [DEPENDS ...])
# Runs quarvel-translate at build time on a guest image and compiles the
# generated 68000 functions and tables into `target`. Addresses are
# hexadecimal; a start in the banked window may be written "PC:BANK". Output
# goes to the build tree only, one folder per namespace. Generated units are
# compiled at -O1 (or OPT): they are large and the tests that use them are short.
function(quarvel_translate)
    cmake_parse_arguments(X "" "TARGET;NAMESPACE;IMAGE;CHUNKS;UNITS;CAP;OPT;STARTS_FILE;HOOKS_FILE" "STARTS;HOOKS;DEPENDS" ${ARGN})
    if(NOT X_UNITS)
        set(X_UNITS 1)
    endif()
    set(dir "${CMAKE_BINARY_DIR}/translated_code/${X_NAMESPACE}")
    file(MAKE_DIRECTORY "${dir}")
    if(X_STARTS_FILE)
        set(starts_file "${X_STARTS_FILE}")
    else()
        set(starts_file "${dir}/starts.txt")
        string(REPLACE ":" " " starts "${X_STARTS}")
        string(REPLACE ";" "\n" starts "${starts}")
        file(WRITE "${starts_file}" "${starts}\n")
    endif()
    if(X_HOOKS_FILE)
        set(hooks_file "${X_HOOKS_FILE}")
    else()
        set(hooks_file "${dir}/hooks.txt")
        string(REPLACE ";" "\n" hooks "${X_HOOKS}")
        file(WRITE "${hooks_file}" "${hooks}\n")
    endif()
    set(outputs "${dir}/recomp_m68k.h" "${dir}/recomp_tables_m68k.cpp")
    quarvel_unit_files(units "${dir}/recomp_m68k_" ${X_UNITS})
    if(X_IMAGE)
        set(input --image "${X_IMAGE}")
        set(input_file "${X_IMAGE}")
    else()
        set(input --chunks "${X_CHUNKS}")
        set(input_file "${X_CHUNKS}")
    endif()
    set(cap "")
    if(X_CAP)
        set(cap --cap ${X_CAP})
    endif()
    add_custom_command(OUTPUT ${outputs} ${units}
        COMMAND quarvel-translate ${input} --starts "${starts_file}" --hooks "${hooks_file}"
                --out "${dir}" --namespace ${X_NAMESPACE} --units ${X_UNITS} ${cap}
        DEPENDS quarvel-translate "${input_file}" "${starts_file}" "${hooks_file}" ${X_DEPENDS}
        COMMENT "Translating 68000 code for ${X_NAMESPACE}" VERBATIM)
    # Tested as text: OPT 0 is a level, and if(NOT 0) would take it for none.
    if("${X_OPT}" STREQUAL "")
        set(X_OPT 1)
    endif()
    set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS "-O${X_OPT}")
    target_sources(${X_TARGET} PRIVATE ${outputs} ${units})
    target_include_directories(${X_TARGET} PRIVATE "${dir}")
endfunction()

# quarvel_translate_sh2(TARGET target NAMESPACE ns IMAGE file STARTS pc... | STARTS_FILE f
#                       [HOOKS pc... | HOOKS_FILE f] [POLLS pc...] [RESUME pc...]
#                       [IMMEDIATES byte...] [SDRAM_BASE hex] [CACHE_BASE hex] [UNITS n]
#                       [OPT level] [DEPENDS ...])
# Runs quarvel-translate's SH-2 back end at build time on a guest image and
# compiles the generated functions and tables into `target`. With no hooks
# given the hooked PCs are the game patches' list. Units at -O1 (or OPT), as above.
function(quarvel_translate_sh2)
    cmake_parse_arguments(X "" "TARGET;NAMESPACE;IMAGE;UNITS;OPT;SDRAM_BASE;CACHE_BASE;STARTS_FILE;HOOKS_FILE;POLLS_FILE;RESUME_FILE;IMMEDIATES_FILE"
                          "STARTS;HOOKS;POLLS;RESUME;IMMEDIATES;DEPENDS" ${ARGN})
    if(NOT X_UNITS)
        set(X_UNITS 1)
    endif()
    set(dir "${CMAKE_BINARY_DIR}/translated_code/${X_NAMESPACE}")
    file(MAKE_DIRECTORY "${dir}")
    set(args "")
    set(inputs "")
    foreach(kind STARTS HOOKS POLLS RESUME IMMEDIATES)
        string(TOLOWER "${kind}" option)
        if(X_${kind}_FILE)
            set(list_file "${X_${kind}_FILE}")
        elseif(DEFINED X_${kind})
            set(list_file "${dir}/sh2_${option}.txt")
            string(REPLACE ";" "\n" text "${X_${kind}}")
            file(WRITE "${list_file}.new" "${text}\n")
            file(COPY_FILE "${list_file}.new" "${list_file}" ONLY_IF_DIFFERENT)
        else()
            continue()
        endif()
        list(APPEND args --sh2-${option} "${list_file}")
        list(APPEND inputs "${list_file}")
    endforeach()
    if(DEFINED X_SDRAM_BASE)
        list(APPEND args --sh2-sdram-base ${X_SDRAM_BASE})
    endif()
    if(DEFINED X_CACHE_BASE)
        list(APPEND args --sh2-cache-base ${X_CACHE_BASE})
    endif()
    set(outputs "${dir}/recomp_sh2.h" "${dir}/recomp_tables_sh2.cpp")
    quarvel_unit_files(units "${dir}/recomp_sh2_" ${X_UNITS})
    add_custom_command(OUTPUT ${outputs} ${units}
        COMMAND quarvel-translate --image "${X_IMAGE}" ${args} --sh2-units ${X_UNITS}
                --out "${dir}" --namespace ${X_NAMESPACE}
        DEPENDS quarvel-translate "${X_IMAGE}" ${inputs} ${X_DEPENDS}
        COMMENT "Translating SH-2 code for ${X_NAMESPACE}" VERBATIM)
    # Without the address sanitizer the units compile in half the time; the
    # undefined-behaviour checks stay, and every access they make goes through
    # the runtime's inline bus functions, which the interpreter's tests cover.
    # Tested as text: OPT 0 is a level, and if(NOT 0) would take it for none.
    if("${X_OPT}" STREQUAL "")
        set(X_OPT 1)
    endif()
    if(QUARVEL_SANITIZE)
        set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS
            "-O${X_OPT};${QUARVEL_SH2_UNIT_OPTIONS};-fno-sanitize=address")
    else()
        set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS
            "-O${X_OPT};${QUARVEL_SH2_UNIT_OPTIONS}")
    endif()
    target_sources(${X_TARGET} PRIVATE ${outputs} ${units})
    target_include_directories(${X_TARGET} PRIVATE "${dir}")
endfunction()
