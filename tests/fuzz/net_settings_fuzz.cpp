// Host settings texts from the peer: decoding never fails loudly, and what
// decodes encodes back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/machine_game.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    quarvel::net::NetSettings settings;
    quarvel::net::NetSettings const before = settings;
    std::string error;
    if (!settings.decode(text, &error)) {
        if (error.empty() || !(settings == before)) std::abort();
        return 0;
    }
    quarvel::net::NetSettings back;
    back.wide = -1;
    if (!back.decode(settings.encode(), nullptr) || !(back == settings)) std::abort();
    return 0;
}
