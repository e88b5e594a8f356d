# ROM image, patches, hashes and the LZ4 block compressor. zlib's CRC-32 serves
# only as an oracle here.
quarvel_add_test(NAME rom_patch_test SOURCES rom_patch_test.cpp LABELS rom)
quarvel_add_test(NAME lz_test SOURCES lz_test.cpp LABELS rom)
