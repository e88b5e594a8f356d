# Netplay: the wire protocol, peer identity and the UDP transport (loopback only).
quarvel_add_test(NAME protocol_test SOURCES protocol_test.cpp LABELS net)
quarvel_add_test(NAME udp_socket_test SOURCES udp_socket_test.cpp LABELS net TIMEOUT 60)

quarvel_add_fuzzer(NAME net_decode_fuzz SOURCES fuzz/net_decode_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME net_transport_test SOURCES net_transport_test.cpp support/net_transport.cpp
    LABELS net)
