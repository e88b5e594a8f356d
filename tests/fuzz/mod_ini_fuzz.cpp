// Any mod.ini text reads without a fault, and every warning is one line that
// names the file and a line number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/mod_packs.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    quarvel::mod_packs::Info info;
    std::vector<std::string> warnings;
    quarvel::mod_packs::parse_info(text, info, "Pack/mod.ini", &warnings);
    for (std::string const& warning : warnings) {
        if (warning.rfind("Pack/mod.ini:", 0) != 0) std::abort();
        if (warning.find('\n') != std::string::npos) std::abort();
        if (!warning.empty() && warning.back() == '.') std::abort();
    }
    quarvel::mod_packs::Info quiet;
    quarvel::mod_packs::parse_info(text, quiet, "Pack/mod.ini", nullptr);
    if (!(quiet == info)) std::abort();
    return 0;
}
