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

# Frames run again by a correction leave the picture out: the engine over the
# adapter against a plain machine, on the demo, the 32X test image and a
# sprite-status fixture, one ctest entry a case so that they run side by side.
quarvel_guest_program(NAME replay_sprites CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/replay_sprites.s")
add_executable(machine_game_replay_test machine_game_replay_test.cpp support/rom_image.cpp)
target_link_libraries(machine_game_replay_test PRIVATE quarvel_test_support quarvel_guests GTest::gtest_main)
target_compile_definitions(machine_game_replay_test PRIVATE QUARVEL_DEMO_IMAGE="${QUARVEL_DEMO_IMAGE}")
# Each image plays one long run cut into pieces, a ctest entry a piece: a
# plain build plays the long run, a sanitizer build a shorter one that keeps
# the CI's time.
if(QUARVEL_SANITIZE)
    set(_replay_pieces 3)
    set(_replay_ticks 500)
else()
    set(_replay_pieces 3)
    set(_replay_ticks 1000)
endif()
target_compile_definitions(machine_game_replay_test PRIVATE
    QUARVEL_REPLAY_PIECES=${_replay_pieces} QUARVEL_REPLAY_TICKS=${_replay_ticks})
math(EXPR _replay_last "${_replay_pieces} - 1")
foreach(_replay DemoMatches MarsTestImageMatches SpriteStatusMatches)
    foreach(_piece RANGE ${_replay_last})
        add_test(NAME machine_game_replay_${_replay}_${_piece} COMMAND machine_game_replay_test
            --gtest_filter=Pieces/ReplayLockstepRun.${_replay}*/${_piece})
        set_tests_properties(machine_game_replay_${_replay}_${_piece} PROPERTIES
            LABELS net TIMEOUT 600)
    endforeach()
endforeach()
foreach(_replay SpriteFixtureSees SpriteStatusIsTheSame Picture)
    if(_replay STREQUAL "Picture")
        set(_filter "ReplayPicture.*")
    else()
        set(_filter "ReplayLockstep.${_replay}*")
    endif()
    add_test(NAME machine_game_replay_${_replay} COMMAND machine_game_replay_test --gtest_filter=${_filter})
    set_tests_properties(machine_game_replay_${_replay} PROPERTIES LABELS net TIMEOUT 600)
endforeach()
