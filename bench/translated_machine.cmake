# The 32X test image on the interpreters and translated wholesale from its
# coverage, side by side (bench/mars.cmake assembles the two programs).
include("${CMAKE_SOURCE_DIR}/tests/translate_whole_rules.cmake")
quarvel_add_bench(NAME translated_machine_bench SOURCES translated_machine_bench.cpp)
quarvel_whole_image(TARGET translated_machine_bench NAMESPACE xbench_mars OPT 2
    M68K "${QUARVEL_GUEST_DIR}/mars_bench_m68k.bin" SH2 "${QUARVEL_GUEST_DIR}/mars_bench_sh2.bin"
    SDRAM_BASE 2000 SH2_ELF "${QUARVEL_GUEST_DIR}/mars_bench_sh2.elf" POLLS wait_swap
    DEPENDS "${QUARVEL_GUEST_DIR}/mars_bench_sh2.bin")
target_compile_definitions(translated_machine_bench PRIVATE QUARVEL_BENCH_IMAGE="${xbench_mars_IMAGE}")
