# Whole images: the coverage recorder run as a process.
quarvel_add_test(NAME translate_whole_tool_test SOURCES translate_whole_tool_test.cpp
                 support/process.cpp "${CMAKE_SOURCE_DIR}/tools/translate/pad_script.cpp"
                 LABELS translate
                 ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel-coverage>")
target_compile_definitions(translate_whole_tool_test PRIVATE QUARVEL_DEMO_IMAGE="${QUARVEL_DEMO_IMAGE}")
add_dependencies(translate_whole_tool_test quarvel-coverage)

# Whole images translated from their coverage and run against the
# interpreters frame by frame: the demo, the 32X test image, and an image
# that polls in every loop shape the translators fast-forward.
include("${CMAKE_CURRENT_SOURCE_DIR}/translate_whole_rules.cmake")
add_executable(translate_whole_test translate_whole_test.cpp support/machine_hash.cpp
               "${CMAKE_SOURCE_DIR}/tools/translate/pad_script.cpp")
target_link_libraries(translate_whole_test PRIVATE quarvel_test_support GTest::gtest_main)
file(READ "${QUARVEL_DEMO_IMAGE}" _demo_sh2_offset OFFSET 980 LIMIT 4 HEX)
quarvel_whole_image(TARGET translate_whole_test NAMESPACE xwhole_demo IMAGE "${QUARVEL_DEMO_IMAGE}"
    SDRAM_BASE ${_demo_sh2_offset} SH2_ELF "${CMAKE_BINARY_DIR}/demo/demo_sh2.elf"
    POLLS ${QUARVEL_DEMO_SH2_POLLS} DEPENDS "${QUARVEL_DEMO_IMAGE}")
quarvel_whole_image(TARGET translate_whole_test NAMESPACE xwhole_mars
    M68K "${QUARVEL_GUEST_DIR}/mars_m68k.bin" SH2 "${QUARVEL_GUEST_DIR}/mars_sh2.bin"
    SDRAM_BASE 2000 SH2_ELF "${QUARVEL_GUEST_DIR}/mars_sh2.elf" POLLS wait_swap
    DEPENDS "${QUARVEL_GUEST_DIR}/mars_sh2.bin")
quarvel_guest_program(NAME whole_polls_m68k CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/whole_polls_m68k.s")
quarvel_guest_program(NAME whole_polls_sh2 CPU sh2 ORIGIN 0x06000000
                      SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/whole_polls_sh2.s")
quarvel_whole_image(TARGET translate_whole_test NAMESPACE xwhole_polls
    M68K "${QUARVEL_GUEST_DIR}/whole_polls_m68k.bin" SH2 "${QUARVEL_GUEST_DIR}/whole_polls_sh2.bin"
    SDRAM_BASE 2000 SH2_ELF "${QUARVEL_GUEST_DIR}/whole_polls_sh2.elf"
    POLLS poll_comm wait_hblank wait_line poll_cache poll_sdram
    DEPENDS "${QUARVEL_GUEST_DIR}/whole_polls_sh2.bin")
# The 32X test image's 68000 code again, checked against lists with a wrong
# row: the check degrades, so the functions holding the row's address hand
# over to the interpreter and the rest stays translated.
set(_degrade_dir "${CMAKE_CURRENT_BINARY_DIR}/translated_code/xwhole_degrade")
set(_degrade_lists "${CMAKE_CURRENT_SOURCE_DIR}/guest/translate/degrade_check")
set(_mars_coverage "${CMAKE_CURRENT_BINARY_DIR}/translated_code/xwhole_mars/coverage.txt")
file(MAKE_DIRECTORY "${_degrade_dir}")
add_custom_command(
    OUTPUT "${_degrade_dir}/recomp_m68k.h" "${_degrade_dir}/recomp_tables_m68k.cpp"
           "${_degrade_dir}/recomp_m68k_000.cpp"
    COMMAND quarvel-translate --image "${xwhole_mars_IMAGE}" --coverage "${_mars_coverage}"
            --check "${_degrade_lists}" --degrade "${_degrade_dir}" --units 1
            --out "${_degrade_dir}" --namespace xwhole_degrade
    DEPENDS quarvel-translate "${xwhole_mars_IMAGE}" "${_mars_coverage}"
            "${_degrade_lists}/m68k_entries.txt" "${_degrade_lists}/m68k_expect.txt"
    COMMENT "Translating the 32X test image's 68000 code against wrong lists" VERBATIM)
set_source_files_properties("${_degrade_dir}/recomp_m68k_000.cpp" PROPERTIES COMPILE_OPTIONS "-O1")
target_sources(translate_whole_test PRIVATE "${_degrade_dir}/recomp_tables_m68k.cpp"
               "${_degrade_dir}/recomp_m68k_000.cpp" support/process.cpp)
target_compile_definitions(translate_whole_test PRIVATE
    QUARVEL_WHOLE_DEGRADE_LISTS="${_degrade_lists}" QUARVEL_WHOLE_DEGRADE_OUT="${_degrade_dir}"
    QUARVEL_WHOLE_MARS_COVERAGE="${_mars_coverage}")
add_dependencies(translate_whole_test quarvel-translate)
target_compile_definitions(translate_whole_test PRIVATE QUARVEL_WHOLE_FRAMES=${QUARVEL_WHOLE_FRAMES}
    QUARVEL_WHOLE_DEMO_IMAGE="${QUARVEL_DEMO_IMAGE}" QUARVEL_WHOLE_MARS_IMAGE="${xwhole_mars_IMAGE}"
    QUARVEL_WHOLE_POLLS_IMAGE="${xwhole_polls_IMAGE}")
# One ctest entry an image, so that they run side by side.
foreach(_whole Demo Mars Polling Degrade Patch Hash)
    if(_whole STREQUAL "Hash")
        set(_filter "MachineHash.*")
    else()
        set(_filter "TranslateWhole.${_whole}*")
    endif()
    add_test(NAME translate_whole_${_whole} COMMAND translate_whole_test --gtest_filter=${_filter})
    set_tests_properties(translate_whole_${_whole} PROPERTIES LABELS translate TIMEOUT 900
        ENVIRONMENT "QUARVEL_TEST_TMP=${QUARVEL_TEST_TMP};QUARVEL_EXE=$<TARGET_FILE:quarvel-translate>")
endforeach()

# The long lockstep of the ROM-gated label: each image, input and idle-skip
# setting its own entry. A sanitizer build runs fewer frames, to keep the test
# run short; QUARVEL_LOCKSTEP_FRAMES in the environment overrides the count.
if(QUARVEL_SANITIZE)
    set(_lockstep_frames 300)
else()
    set(_lockstep_frames 3600)
endif()
set(QUARVEL_ROM_LOCKSTEP_FRAMES ${_lockstep_frames} CACHE STRING
    "frames of each ROM-gated lockstep case (default 3600, 300 with the sanitizers)")
target_compile_definitions(translate_whole_test PRIVATE
    QUARVEL_ROM_LOCKSTEP_FRAMES=${QUARVEL_ROM_LOCKSTEP_FRAMES})
if(QUARVEL_ROM)
    target_compile_definitions(translate_whole_test PRIVATE QUARVEL_ROM_PATH="${QUARVEL_ROM}"
        QUARVEL_ROM_IS_DEMO=${QUARVEL_ROM_IS_DEMO})
endif()
foreach(_image Demo Mars Game)
    foreach(_input NoInput Scripted)
        foreach(_skip Off On)
            set(_case ${_image}${_input}Skip${_skip})
            add_test(NAME rom_lockstep_${_case} COMMAND translate_whole_test
                     --gtest_filter=RomGated/RomLockstep.EveryFrameMatchesTheInterpreters/${_case})
            set_tests_properties(rom_lockstep_${_case} PROPERTIES LABELS rom-gated TIMEOUT 1800
                SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        endforeach()
    endforeach()
endforeach()
