# The SH-2 interpreter benchmark's mix, translated, beside the interpreter on
# the same bytes (the guest program bench/sh2.cmake assembles).
quarvel_add_bench(NAME translated_sh2_bench SOURCES translated_sh2_bench.cpp LIBS sh2_bench_data)
quarvel_translate_sh2(TARGET translated_sh2_bench NAMESPACE xlate_sh2_bench
    IMAGE "${QUARVEL_GUEST_DIR}/sh2_bench_mix.bin" SDRAM_BASE 0 STARTS 06000000 OPT 2)
