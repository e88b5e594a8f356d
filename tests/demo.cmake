# The demo image (tests/guest/demo/, built at configure time by
# cmake/QuarvelDemo.cmake) run on the whole machine.
quarvel_add_test(NAME demo_test SOURCES demo_test.cpp support/png_file.cpp support/png.cpp LABELS demo)
if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
    target_compile_definitions(demo_test PRIVATE QUARVEL_DEMO_IS_SUPPORTED=1)
else()
    target_compile_definitions(demo_test PRIVATE QUARVEL_DEMO_IS_SUPPORTED=0)
endif()
