#include "runtime/backdrop.h"

namespace quarvel {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<BackdropSpec> const& backdrop_specs() {
    static std::vector<BackdropSpec> const kSpecs = {
        {4, 2, 4, "ostrevel_sunset", 1, "Ostrevel", "OSTREVEL", 0, 0, 480},
        {0, 3, 0, "dravel_morning", 1, "Dravel", "DRAVEL", 0, 0, 480},
        {1, 1, 6, "lunthar_night", 1, "Lunthar", "LUNTHAR", 0, 0, 480},
        {3, 1, 4, "vembric_sunset", 1, "Vembric", "VEMBRIC", 0, 0, 480},
        {2, 2, 2, "orrisk_day", 1, "Orrisk", "ORRISK", 0, 0, 480},
        {7, 0, 4, "gantrel_sunset", 0, "Gantrel", "GANTREL", 0, 0, 480},
        {6, 0, 2, "palvorn_day", 1, "Palvorn", "PALVORN", 0, 0, 480},
    };
    return kSpecs;
}

std::int32_t backdrop_find_zone(std::string const& name) {
    std::vector<BackdropSpec> const& specs = backdrop_specs();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        std::string const& candidate = specs[i].name;
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            same = lower(candidate[k]) == lower(name[k]);
        }
        if (same) return static_cast<std::int32_t>(i);
    }
    return -1;
}

}  // namespace quarvel
