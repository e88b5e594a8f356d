# ROM image, patches, hashes and the LZ4 block compressor.
quarvel_add_test(NAME lz_test SOURCES lz_test.cpp LABELS rom)
