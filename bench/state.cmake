quarvel_add_bench(NAME state_bench SOURCES state_bench.cpp ../tests/support/rom_image.cpp LIBS machine_bench_data)
