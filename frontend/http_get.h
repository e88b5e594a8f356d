#pragma once
#include <string>

namespace quarvel {

// One HTTPS GET, proxied as the environment's http_proxy, https_proxy and
// no_proxy variables say. True only when the server answered with status 200
// and the whole body (at most 1 MiB) was read into *body. Plain HTTP is
// refused, also as a redirect target; the server's certificate and name are
// checked against the system's authorities. Each phase may stall for at most
// 8 s. Writes no log line; blocks the calling thread.
[[nodiscard]] bool http_get(std::string const& url, std::string* body);

// For tests: as http_get, but the certificate authorities trusted are the
// PEM certificates in `ca_pem` instead of the system's. Checking stays on.
[[nodiscard]] bool http_get_trusting(std::string const& url, std::string const& ca_pem,
                                     std::string* body);

}  // namespace quarvel
