quarvel_guest_program(NAME smoke_m68k CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/smoke_m68k.s")
quarvel_guest_program(NAME smoke_sh2 CPU sh2 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/smoke_sh2.s" ORIGIN 0x06000000)
quarvel_guest_program(NAME smoke_z80 CPU z80 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/smoke_z80.z80")
quarvel_guest_program(NAME default_image CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/default_image.s")

quarvel_add_test(NAME guest_test SOURCES guest_test.cpp LABELS build)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME sdl_test SOURCES sdl_test.cpp LABELS build SDL)
endif()
