quarvel_add_bench(NAME render_bench SOURCES render_bench.cpp)
