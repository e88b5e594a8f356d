# Whole images translated from a coverage run: the build records which entry
# points an image reaches under the coverage tool's scripted input, and
# translates the 68000 and both SH-2 programs from that record.
include_guard(GLOBAL)

# The frames of every coverage run and lockstep of whole images.
set(QUARVEL_WHOLE_FRAMES 600 CACHE INTERNAL "frames of the whole-image coverage runs")

if(NOT TARGET translate_whole_image_maker)
    add_executable(translate_whole_image_maker
        "${CMAKE_SOURCE_DIR}/tests/translate_whole_image_maker.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/rom_image.cpp")
    target_link_libraries(translate_whole_image_maker PRIVATE quarvel_runtime)
endif()

# quarvel_whole_image(TARGET t NAMESPACE ns (IMAGE file | M68K bin SH2 bin)
#                     SDRAM_BASE hex SH2_ELF elf POLLS label... DEPENDS file... [OPT level])
# Records the coverage of the image in QUARVEL_WHOLE_FRAMES frames, translates
# it wholesale into namespace ns and compiles the units into t. An image made
# from two programs is written to the build tree; its path goes into the
# variable <ns>_IMAGE. DEPENDS names the file whose rule also writes the ELF.
# The units are compiled at -O1 (or OPT), as the other generated units of tests.
function(quarvel_whole_image)
    cmake_parse_arguments(W "" "TARGET;NAMESPACE;IMAGE;M68K;SH2;SDRAM_BASE;SH2_ELF;OPT" "POLLS;DEPENDS" ${ARGN})
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/translated_code/${W_NAMESPACE}")
    file(MAKE_DIRECTORY "${dir}")
    if(W_IMAGE)
        set(image "${W_IMAGE}")
    else()
        set(image "${dir}/image.32x")
        add_custom_command(OUTPUT "${image}"
            COMMAND translate_whole_image_maker "${image}" "${W_M68K}" "${W_SH2}"
            DEPENDS translate_whole_image_maker "${W_M68K}" "${W_SH2}"
            COMMENT "Making the 32X image for ${W_NAMESPACE}" VERBATIM)
    endif()
    set(${W_NAMESPACE}_IMAGE "${image}" PARENT_SCOPE)
    add_custom_command(OUTPUT "${dir}/coverage.txt"
        COMMAND quarvel-coverage "${image}" ${QUARVEL_WHOLE_FRAMES} "${dir}/coverage.txt"
        DEPENDS quarvel-coverage "${image}"
        COMMENT "Recording the coverage of ${W_NAMESPACE}" VERBATIM)
    list(JOIN W_POLLS "," polls)
    add_custom_command(OUTPUT "${dir}/sh2_polls.txt"
        COMMAND "${CMAKE_COMMAND}" -DNM=${QUARVEL_SH2_NM} -DELF=${W_SH2_ELF} -DPOLLS=${polls}
                -DOUT=${dir}/sh2_polls.txt -P "${CMAKE_SOURCE_DIR}/cmake/QuarvelSh2Polls.cmake"
        DEPENDS ${W_DEPENDS} "${CMAKE_SOURCE_DIR}/tests/translate_whole_rules.cmake"
        COMMENT "Listing the SH-2 polling loops of ${W_NAMESPACE}" VERBATIM)
    # The generator fills 142 68000 and 28 SH-2 functions a unit; the units
    # named here are enough for these images, and the spare ones stay empty.
    set(units "")
    foreach(i 000 001 002 003)
        list(APPEND units "${dir}/recomp_m68k_${i}.cpp")
    endforeach()
    foreach(i 000 001 002)
        list(APPEND units "${dir}/recomp_sh2_${i}.cpp")
    endforeach()
    set(outputs "${dir}/recomp_m68k.h" "${dir}/recomp_tables_m68k.cpp" "${dir}/recomp_sh2.h"
        "${dir}/recomp_tables_sh2.cpp")
    add_custom_command(OUTPUT ${outputs} ${units}
        COMMAND quarvel-translate --image "${image}" --coverage "${dir}/coverage.txt"
                --sh2-coverage "${dir}/coverage.txt" --sh2-polls "${dir}/sh2_polls.txt"
                --sh2-sdram-base ${W_SDRAM_BASE} --units 4 --sh2-units 3
                --out "${dir}" --namespace ${W_NAMESPACE}
        DEPENDS quarvel-translate "${image}" "${dir}/coverage.txt" "${dir}/sh2_polls.txt"
        COMMENT "Translating ${W_NAMESPACE} wholesale" VERBATIM)
    # As the other generated units: without the address sanitizer for the
    # SH-2 ones, whose accesses all go through the runtime's inline bus.
    # Tested as text: OPT 0 is a level, and if(NOT 0) would take it for none.
    if("${W_OPT}" STREQUAL "")
        set(W_OPT 1)
    endif()
    set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS "-O${W_OPT}")
    set(sh2_options "-O${W_OPT};${QUARVEL_SH2_UNIT_OPTIONS}")
    if(QUARVEL_SANITIZE)
        list(APPEND sh2_options -fno-sanitize=address)
    endif()
    set_source_files_properties(${dir}/recomp_sh2_000.cpp ${dir}/recomp_sh2_001.cpp
        ${dir}/recomp_sh2_002.cpp PROPERTIES COMPILE_OPTIONS "${sh2_options}")
    target_sources(${W_TARGET} PRIVATE ${outputs} ${units})
endfunction()
