# The update check: version parsing and comparison, the answer's hand-over,
# and the HTTPS client against a loopback TLS server that the test runs itself.
if(QUARVEL_HAVE_SDL)
    find_package(OpenSSL REQUIRED)
    quarvel_add_test(NAME update_check_test SOURCES update_check_test.cpp LABELS slots SDL
                     LIBS OpenSSL::SSL OpenSSL::Crypto TIMEOUT 120)
endif()
