#include "runtime/mod_packs.h"

#include "runtime/config.h"

namespace quarvel::mod_packs {

std::vector<std::string> split_list(std::string const& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = trim(text.substr(start, comma - start));
        if (!item.empty()) items.push_back(std::move(item));
        start = comma + 1;
    }
    return items;
}

std::string join_list(std::vector<std::string> const& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) joined += ", ";
        joined += items[i];
    }
    return joined;
}

}  // namespace quarvel::mod_packs
