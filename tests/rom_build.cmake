# QUARVEL_ROM's build steps: the configure-time check of the image and the
# step that puts the generated units in place, run as CMake scripts.
foreach(_script verify generate)
    add_test(NAME rom_build_${_script}_test
             COMMAND "${CMAKE_COMMAND}" -DSOURCE=${CMAKE_SOURCE_DIR}
                     -DWORK=${QUARVEL_TEST_TMP}/rom_build_${_script}
                     -P "${CMAKE_CURRENT_SOURCE_DIR}/rom_build/${_script}_test.cmake")
    set_tests_properties(rom_build_${_script}_test PROPERTIES LABELS translate TIMEOUT 120)
endforeach()

# The dispatch on the image the build translated. The ROM-gated tests need the
# game's own ROM as QUARVEL_ROM; without it each reports itself skipped.
if(QUARVEL_ROM)
    target_compile_definitions(dispatch_machine_test PRIVATE QUARVEL_ROM_PATH="${QUARVEL_ROM}"
        QUARVEL_ROM_IS_DEMO=${QUARVEL_ROM_IS_DEMO} QUARVEL_ROM_OUT="${CMAKE_BINARY_DIR}/translated")
endif()
add_test(NAME dispatch_machine_rom_gated_test COMMAND dispatch_machine_test --gtest_filter=RomGated.*)
set_tests_properties(dispatch_machine_rom_gated_test PROPERTIES LABELS rom-gated TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
