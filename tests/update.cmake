# The update check: version parsing and comparison, the answer's hand-over,
# and the HTTPS client against a loopback TLS server that the test runs itself.
if(QUARVEL_HAVE_SDL)
    find_package(OpenSSL REQUIRED)
    quarvel_add_test(NAME update_check_test SOURCES update_check_test.cpp LABELS slots SDL
                     LIBS OpenSSL::SSL OpenSSL::Crypto TIMEOUT 120)
endif()
# The latest-release answer: the update check's reader of what the network says.
find_package(CURL)
if(CURL_FOUND)
    quarvel_add_fuzzer(NAME update_answer_fuzz SOURCES fuzz/update_answer_fuzz.cpp
        "${CMAKE_SOURCE_DIR}/frontend/update_check.cpp" "${CMAKE_SOURCE_DIR}/frontend/http_get.cpp"
        LIBS CURL::libcurl SECONDS 5)
endif()
