# The save-state slots, the menu's hook bodies and the update check's notice
# in the running program.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME state_slots_test SOURCES state_slots_test.cpp LABELS slots SDL
                     ENVIRONMENT TZ=UTC)
    quarvel_add_test(NAME menu_hooks_test SOURCES menu_hooks_test.cpp support/rom_image.cpp LABELS slots SDL)
    quarvel_add_test(NAME update_notice_test SOURCES update_notice_test.cpp LABELS slots SDL)
endif()
