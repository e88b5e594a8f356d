# Mod packs: discovery, mod.ini, order and enabling, patch collection.
quarvel_add_test(NAME mod_packs_test SOURCES mod_packs_test.cpp LABELS mods)

quarvel_add_fuzzer(NAME mod_ini_fuzz SOURCES fuzz/mod_ini_fuzz.cpp SECONDS 5)
