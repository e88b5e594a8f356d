quarvel_add_bench(NAME z80_bench SOURCES z80_bench.cpp)
