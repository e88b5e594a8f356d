find_package(ZLIB REQUIRED)
quarvel_add_bench(NAME gfx_bench SOURCES gfx_bench.cpp LIBS ZLIB::ZLIB)
quarvel_add_bench(NAME text_bench SOURCES text_bench.cpp)
