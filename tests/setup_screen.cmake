quarvel_add_test(NAME setup_screen_test SOURCES setup_screen_test.cpp support/png_file.cpp support/png.cpp
                 LABELS shell SDL TIMEOUT 120)
# The whole runs install the image the build supports: the demo image while no
# other digest is given, otherwise the ROM the build translates (checked
# against that digest at configure time). Without either they fail.
if(TARGET setup_screen_test)
    set(_setup_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_setup_image "${QUARVEL_DEMO_IMAGE}")
    elseif(NOT QUARVEL_ROM STREQUAL "")
        set(_setup_image "${QUARVEL_ROM}")
    endif()
    target_compile_definitions(setup_screen_test PRIVATE QUARVEL_SUPPORTED_IMAGE="${_setup_image}")
endif()
