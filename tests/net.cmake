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
if(QUARVEL_HAVE_SDL)
    # The shell's glue against a peer session in the same process.
    quarvel_add_test(NAME netplay_glue_test SOURCES netplay_glue_test.cpp support/rom_image.cpp
        support/temp_dir.cpp support/golden.cpp support/png.cpp support/png_file.cpp
        LABELS net SDL TIMEOUT 300)
    if(TARGET netplay_glue_test)
        # The reviewed picture lives in the source tree; QUARVEL_UPDATE_GOLDEN=1 rewrites it.
        target_compile_definitions(netplay_glue_test PRIVATE
            QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    endif()
endif()
if(TARGET quarvel)
    set(_netplay_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_netplay_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME netplay_process_test SOURCES netplay_process_test.cpp
        support/process.cpp support/temp_dir.cpp LABELS net TIMEOUT 600
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_netplay_image}")
    set_tests_properties(netplay_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
