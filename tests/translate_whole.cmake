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
    POLLS swap_first wait_picture wait_blank fill_wait DEPENDS "${QUARVEL_DEMO_IMAGE}")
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
target_compile_definitions(translate_whole_test PRIVATE QUARVEL_WHOLE_FRAMES=${QUARVEL_WHOLE_FRAMES}
    QUARVEL_WHOLE_DEMO_IMAGE="${QUARVEL_DEMO_IMAGE}" QUARVEL_WHOLE_MARS_IMAGE="${xwhole_mars_IMAGE}"
    QUARVEL_WHOLE_POLLS_IMAGE="${xwhole_polls_IMAGE}")
# One ctest entry an image, so that they run side by side.
foreach(_whole Demo Mars Polling Hash)
    if(_whole STREQUAL "Hash")
        set(_filter "MachineHash.*")
    else()
        set(_filter "TranslateWhole.${_whole}*")
    endif()
    add_test(NAME translate_whole_${_whole} COMMAND translate_whole_test --gtest_filter=${_filter})
    set_tests_properties(translate_whole_${_whole} PROPERTIES LABELS translate TIMEOUT 900
        ENVIRONMENT "QUARVEL_TEST_TMP=${QUARVEL_TEST_TMP}")
endforeach()
