# The shell's event table, the pass's pad words and the window modes over the
# application record.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME events_test SOURCES events_test.cpp support/png.cpp LABELS input SDL)
    # The window modes once more on an X server under a window manager, where
    # sizes and flags are the real ones; skipped, visibly, without xvfb-run.
    # The session bus is kept out: the test needs none of it.
    add_test(NAME events_x11_test
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/support/x11_run.sh" $<TARGET_FILE:events_test>
            --gtest_filter=EventsTest.WindowModes)
    set_tests_properties(events_x11_test PROPERTIES LABELS input TIMEOUT 120
        ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:;SDL_AUDIO_DRIVER=dummy;SDL_RENDER_DRIVER=software;QUARVEL_TEST_TMP=${QUARVEL_TEST_TMP}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # The GL drivers SDL loads keep allocations until exit (tests/lsan.supp
    # names them by SDL's frames) and are built without frame pointers, so
    # the fast unwinder stops inside them and the suppressions cannot match;
    # the slow one walks through. Only this test: it makes every allocation
    # dearer, too dear for the runs of the program that follow a demo.
    set_tests_properties(events_x11_test PROPERTIES
        ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
endif()
