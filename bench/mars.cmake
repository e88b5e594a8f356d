# Frames per second of the whole machine on the 32X test image, whose two
# SH-2s never rest.
quarvel_guest_program(NAME mars_bench_m68k CPU m68k SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/mars_m68k.s")
quarvel_guest_program(NAME mars_bench_sh2 CPU sh2 SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/mars_sh2.s" ORIGIN 0x06000000)
quarvel_embed_files(mars_bench_data
    kMarsBenchM68k "${QUARVEL_GUEST_DIR}/mars_bench_m68k.bin"
    kMarsBenchSh2 "${QUARVEL_GUEST_DIR}/mars_bench_sh2.bin")
quarvel_add_bench(NAME mars_bench SOURCES mars_bench.cpp ../tests/support/rom_image.cpp LIBS mars_bench_data)
