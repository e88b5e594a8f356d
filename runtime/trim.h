#pragma once
// The one trimming rule of every text file the program reads: settings, mod
// packs and award definitions alike.
#include <string>
#include <string_view>

namespace quarvel {

// The text without leading and trailing blanks, tabs, carriage returns and
// line feeds.
[[nodiscard]] std::string trim(std::string const& text);
// The same, as a view into `text`.
[[nodiscard]] std::string_view trim_view(std::string_view text);

}  // namespace quarvel
