quarvel_add_bench(NAME ym2612_bench SOURCES ym2612_bench.cpp)
