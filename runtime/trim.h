#pragma once
// The one trimming rule of every text file the program reads: settings, mod
// packs and award definitions alike.
#include <string>

namespace quarvel {

// The text without leading and trailing blanks, tabs, carriage returns and
// line feeds.
[[nodiscard]] std::string trim(std::string const& text);

}  // namespace quarvel
