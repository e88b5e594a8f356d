quarvel_add_bench(NAME sprite_bench SOURCES sprite_bench.cpp)
