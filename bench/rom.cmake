quarvel_add_bench(NAME lz_bench SOURCES lz_bench.cpp)
