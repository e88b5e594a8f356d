# The application record, start-up and shut-down, the command line and the
# program run as a process.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME app_test SOURCES app_test.cpp LABELS shell SDL)
endif()
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME command_line_test SOURCES command_line_test.cpp LABELS shell SDL)
    # The README's table of options is checked against the program's list.
    target_compile_definitions(command_line_test PRIVATE QUARVEL_README="${CMAKE_SOURCE_DIR}/README.md")
    # The largest display on an X server's real screen; skipped, visibly,
    # without xvfb-run.
    add_test(NAME command_line_x11_test
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/support/x11_run.sh" $<TARGET_FILE:command_line_test>
            --gtest_filter=WindowSize.TheLargestDisplayComesFromSdl)
    set_tests_properties(command_line_x11_test PROPERTIES LABELS shell TIMEOUT 120
        ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:;SDL_AUDIO_DRIVER=dummy;QUARVEL_TEST_TMP=${QUARVEL_TEST_TMP}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # The X libraries that SDL's X11 driver starts keep allocations until
    # exit, some behind frames LeakSanitizer cannot name; leak checking is
    # the headless run's job.
    set_tests_properties(command_line_x11_test PROPERTIES
        ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
    quarvel_add_test(NAME error_box_test SOURCES error_box_test.cpp LABELS shell SDL)
endif()
# The program itself, run headless in scratch folders. The tests that install
# and run an image need the demo image to be the supported one.
if(TARGET quarvel)
    set(_shell_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_shell_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    # Holds a program at a chosen open() so that a test can force the order of
    # programs started together. It is preloaded into the program, which
    # brings the sanitizers' runtime itself, so it is built without them.
    add_library(hold_open MODULE support/hold_open.cpp)
    target_compile_options(hold_open PRIVATE -fno-sanitize=all -U_FORTIFY_SOURCE)
    target_link_options(hold_open PRIVATE -fno-sanitize=all)
    target_link_libraries(hold_open PRIVATE ${CMAKE_DL_LIBS})
    quarvel_add_test(NAME shell_process_test SOURCES shell_process_test.cpp support/png.cpp support/process.cpp LABELS shell TIMEOUT 900
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_shell_image}"
            "QUARVEL_HOLD_SHIM=$<TARGET_FILE:hold_open>" "GTEST_FILTER=-Program.PicturesUnderAnXServer")
    add_dependencies(shell_process_test hold_open)
    set_tests_properties(shell_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # The setup screen and a demo frame in a real window on an X server,
    # saved for looking at; skipped, visibly, without xvfb-run.
    add_test(NAME shell_x11_test
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/support/x11_run.sh" $<TARGET_FILE:shell_process_test>
            --gtest_filter=Program.PicturesUnderAnXServer)
    set_tests_properties(shell_x11_test PROPERTIES LABELS shell TIMEOUT 300
        ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:;QUARVEL_EXE=$<TARGET_FILE:quarvel>;QUARVEL_DEMO_ROM=${_shell_image};QUARVEL_TEST_TMP=${QUARVEL_TEST_TMP}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # The window carries the built-in icon.
    add_test(NAME shell_x11_icon_test
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/support/x11_run.sh"
            sh "${CMAKE_CURRENT_SOURCE_DIR}/support/x11_icon_check.sh" $<TARGET_FILE:quarvel>
            "${CMAKE_CURRENT_BINARY_DIR}/x11_icon_scratch")
    set_tests_properties(shell_x11_icon_test PROPERTIES LABELS shell TIMEOUT 120
        ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
