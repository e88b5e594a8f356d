quarvel_add_test(NAME sh2_onchip_test SOURCES sh2_onchip_test.cpp LABELS mars)
quarvel_add_test(NAME pwm_test SOURCES pwm_test.cpp LABELS mars)
quarvel_guest_program(NAME mars_m68k CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/mars_m68k.s")
quarvel_guest_program(NAME mars_sh2 CPU sh2 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/mars_sh2.s" ORIGIN 0x06000000)
