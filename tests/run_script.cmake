# tools/run.sh run as a user runs it: its two ROM paths, with its build folders
# under the test build tree (kept between runs) and its images and user
# folders in a scratch folder. It builds the program twice (Release), once
# with translated code, so it has a label of its own.
add_test(NAME run_script_test
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run_script_test.sh" "${CMAKE_SOURCE_DIR}"
                 "${QUARVEL_DEMO_IMAGE}" "${CMAKE_BINARY_DIR}/run_script_root"
                 "${QUARVEL_TEST_TMP}/run_script")
set_tests_properties(run_script_test PROPERTIES LABELS "run-script;demo" TIMEOUT 1800)
