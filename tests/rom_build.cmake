# QUARVEL_ROM's build steps: the configure-time check of the image and the
# step that puts the generated units in place, run as CMake scripts.
foreach(_script verify generate)
    add_test(NAME rom_build_${_script}_test
             COMMAND "${CMAKE_COMMAND}" -DSOURCE=${CMAKE_SOURCE_DIR}
                     -DWORK=${QUARVEL_TEST_TMP}/rom_build_${_script}
                     -P "${CMAKE_CURRENT_SOURCE_DIR}/rom_build/${_script}_test.cmake")
    set_tests_properties(rom_build_${_script}_test PROPERTIES LABELS translate TIMEOUT 120)
endforeach()
