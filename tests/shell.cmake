# The application record, start-up and shut-down, the command line and the
# program run as a process.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME app_test SOURCES app_test.cpp LABELS shell SDL)
endif()
