# The rollback engine over the netplay adapter: one tick with 0 to 8 frames
# run again, on the demo and on the 32X test image, interpreted and with each
# image translated wholesale from its coverage.
include("${CMAKE_SOURCE_DIR}/tests/translate_whole_rules.cmake")
quarvel_add_bench(NAME rollback_machine_bench SOURCES rollback_machine_bench.cpp)
file(READ "${QUARVEL_DEMO_IMAGE}" _roll_demo_sh2_offset OFFSET 980 LIMIT 4 HEX)
quarvel_whole_image(TARGET rollback_machine_bench NAMESPACE xroll_demo OPT 2
    IMAGE "${QUARVEL_DEMO_IMAGE}" SDRAM_BASE ${_roll_demo_sh2_offset}
    SH2_ELF "${CMAKE_BINARY_DIR}/demo/demo_sh2.elf"
    POLLS swap_first wait_picture wait_blank fill_wait DEPENDS "${QUARVEL_DEMO_IMAGE}")
quarvel_whole_image(TARGET rollback_machine_bench NAMESPACE xroll_mars OPT 2
    M68K "${QUARVEL_GUEST_DIR}/mars_bench_m68k.bin" SH2 "${QUARVEL_GUEST_DIR}/mars_bench_sh2.bin"
    SDRAM_BASE 2000 SH2_ELF "${QUARVEL_GUEST_DIR}/mars_bench_sh2.elf" POLLS wait_swap
    DEPENDS "${QUARVEL_GUEST_DIR}/mars_bench_sh2.bin")
target_compile_definitions(rollback_machine_bench PRIVATE
    "QUARVEL_BENCH_DEMO_IMAGE=\"${QUARVEL_DEMO_IMAGE}\""
    "QUARVEL_BENCH_MARS_IMAGE=\"${xroll_mars_IMAGE}\"")
