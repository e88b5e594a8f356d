quarvel_add_bench(NAME rollback_bench SOURCES rollback_bench.cpp)
