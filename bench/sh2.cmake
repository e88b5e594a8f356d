# Throughput of the SH-2 interpreter on the assembled instruction mix that the
# core tests also run.
quarvel_guest_program(NAME sh2_bench_mix CPU sh2 SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/sh2_mix.s" ORIGIN 0x06000000)
quarvel_embed_files(sh2_bench_data kSh2BenchMix "${QUARVEL_GUEST_DIR}/sh2_bench_mix.bin")
quarvel_add_bench(NAME sh2_bench SOURCES sh2_bench.cpp LIBS sh2_bench_data)
