find_package(ZLIB REQUIRED)
quarvel_add_bench(NAME gfx_bench SOURCES gfx_bench.cpp LIBS ZLIB::ZLIB)
