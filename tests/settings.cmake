# The settings record and file, their value names, the log, the file and byte
# order helpers and the viewport.

# A comma-decimal locale for the test that the settings file does not follow
# the process locale; built into the build tree when the system can make one.
set(QUARVEL_TEST_LOCALES "${CMAKE_BINARY_DIR}/test-locales")
find_program(QUARVEL_LOCALEDEF localedef)
if(QUARVEL_LOCALEDEF AND NOT EXISTS "${QUARVEL_TEST_LOCALES}/de_DE.UTF-8")
    file(MAKE_DIRECTORY "${QUARVEL_TEST_LOCALES}")
    execute_process(COMMAND "${QUARVEL_LOCALEDEF}" -i de_DE -f UTF-8 "${QUARVEL_TEST_LOCALES}/de_DE.UTF-8"
                    RESULT_VARIABLE _localedef_result OUTPUT_QUIET ERROR_QUIET)
endif()

quarvel_add_test(NAME config_test SOURCES config_test.cpp support/failing_reads.cpp LABELS settings
                 ENVIRONMENT "LOCPATH=${QUARVEL_TEST_LOCALES}")
target_compile_definitions(config_test PRIVATE "QUARVEL_GOLDEN_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/golden\"")
quarvel_add_test(NAME setting_names_test SOURCES setting_names_test.cpp LABELS settings)
quarvel_add_test(NAME log_test SOURCES log_test.cpp LABELS settings)
quarvel_add_test(NAME file_io_test SOURCES file_io_test.cpp support/failing_renames.cpp
    support/watched_temporaries.cpp
    LABELS settings)
quarvel_add_test(NAME big_endian_test SOURCES big_endian_test.cpp LABELS settings)
quarvel_add_test(NAME viewport_test SOURCES viewport_test.cpp LABELS settings)

quarvel_add_fuzzer(NAME config_fuzz SOURCES fuzz/config_fuzz.cpp SECONDS 10)
