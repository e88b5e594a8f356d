quarvel_add_bench(NAME mods_bench SOURCES mods_bench.cpp)
