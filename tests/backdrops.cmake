# Zone and stage pictures behind the menu: rendering them on the demo image,
# their colours, and the menu's picture cache and textures over a software
# renderer.
quarvel_add_test(NAME backdrop_test SOURCES backdrop_test.cpp support/png_file.cpp support/png.cpp support/golden.cpp LABELS menu)
target_compile_definitions(backdrop_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME backdrops_test SOURCES backdrops_test.cpp LABELS menu SDL)
endif()
