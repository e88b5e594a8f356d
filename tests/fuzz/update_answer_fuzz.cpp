// Any body of the latest-release answer: the tag read from it is empty or a
// version, the same tag comes back from a record holding only it, the check's
// thread work publishes exactly it, and the comparisons with the program's
// own version never say both are newer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/update_check.h"
#include "runtime/log.h"

namespace uc = quarvel::update_check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    std::string const body(reinterpret_cast<char const*>(data), size);
    std::string const tag = uc::tag_from_json(body);
    uc::UpdateAnswer answer;
    uc::run_check(answer, [&body](std::string* out) {
        *out = body;
        return true;
    });
    if (!answer.done || answer.tag != tag) std::abort();
    if (tag.empty()) {
        if (!uc::release_page(tag).empty() || !uc::accept_answer(tag).empty()) std::abort();
        return 0;
    }
    if (tag.find_first_not_of("vV0123456789.") != std::string::npos) std::abort();
    if (uc::parse_version(tag).empty() || uc::release_page(tag).empty()) std::abort();
    if (uc::tag_from_json("{\"tag_name\": \"" + tag + "\"}") != tag) std::abort();
    std::string const own = uc::own_version();
    if (uc::is_newer(tag, tag) || (uc::is_newer(tag, own) && uc::is_newer(own, tag))) std::abort();
    std::string const accepted = uc::accept_answer(tag);
    if (!accepted.empty() && (accepted != tag || !uc::is_newer(tag, own))) std::abort();
    (void)uc::display_version(tag);
    return 0;
}
