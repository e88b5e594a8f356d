# ROM image, patches, hashes and the LZ4 block compressor. OpenSSL's SHA-1 and
# zlib's CRC-32 serve only as oracles here.
find_package(OpenSSL REQUIRED)
quarvel_add_test(NAME rom_test SOURCES rom_test.cpp LABELS rom LIBS OpenSSL::Crypto)
quarvel_add_test(NAME rom_patch_test SOURCES rom_patch_test.cpp LABELS rom)
quarvel_add_test(NAME lz_test SOURCES lz_test.cpp LABELS rom)

quarvel_add_fuzzer(NAME ips_fuzz SOURCES fuzz/ips_fuzz.cpp SECONDS 5)
quarvel_add_fuzzer(NAME bps_fuzz SOURCES fuzz/bps_fuzz.cpp SECONDS 5)
quarvel_add_fuzzer(NAME lz_fuzz SOURCES fuzz/lz_fuzz.cpp SECONDS 5)
