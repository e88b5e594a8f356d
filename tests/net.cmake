# Netplay: the rollback engine and the state hash both peers compare, the wire
# protocol, peer identity, the UDP transport (loopback only) and the session.
quarvel_add_test(NAME rollback_test SOURCES rollback_test.cpp LABELS net)
quarvel_add_test(NAME protocol_test SOURCES protocol_test.cpp LABELS net)
quarvel_add_test(NAME udp_socket_test SOURCES udp_socket_test.cpp LABELS net TIMEOUT 60)
quarvel_add_test(NAME net_transport_test SOURCES net_transport_test.cpp support/net_transport.cpp
    LABELS net)
quarvel_add_test(NAME netplay_test SOURCES netplay_test.cpp support/net_transport.cpp
    LABELS net TIMEOUT 120)

quarvel_add_fuzzer(NAME rollback_fuzz SOURCES fuzz/rollback_fuzz.cpp SECONDS 5)
quarvel_add_fuzzer(NAME net_decode_fuzz SOURCES fuzz/net_decode_fuzz.cpp SECONDS 5)
quarvel_add_fuzzer(NAME session_fuzz SOURCES fuzz/session_fuzz.cpp support/net_transport.cpp
    SECONDS 5)

# The machine adapter, on a two-player guest image run by the interpreters.
quarvel_guest_program(NAME netplay_pads CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/netplay_pads.s")
quarvel_add_test(NAME machine_game_test SOURCES machine_game_test.cpp support/net_transport.cpp
    support/rom_image.cpp support/temp_dir.cpp LABELS net TIMEOUT 300)
quarvel_add_fuzzer(NAME net_settings_fuzz SOURCES fuzz/net_settings_fuzz.cpp SECONDS 5)
