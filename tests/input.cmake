# Input mapping, the touch controls, the function keys and the window mode.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME input_test SOURCES input_test.cpp LABELS input SDL)
    quarvel_add_test(NAME touch_controls_test SOURCES touch_controls_test.cpp LABELS input SDL)
    quarvel_add_test(NAME shell_keys_test SOURCES shell_keys_test.cpp LABELS input SDL)
endif()
