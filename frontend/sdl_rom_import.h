#pragma once
// Bringing a ROM file the user names into the user folder: the bytes go
// through an SDL stream into a temporary file, which the setup then judges
// and installs.
#include <string>

struct SDL_IOStream;

namespace quarvel {

// Takes ownership of `stream` (which may be null) and closes it on every path.
[[nodiscard]] bool install_rom_from_stream(SDL_IOStream* stream, std::string const& user_folder,
                                           std::string* installed_path = nullptr,
                                           std::string* error = nullptr);
// Imports the file at `path`; error texts name the user's file, never the temporary copy.
[[nodiscard]] bool install_rom_file(std::string const& path, std::string const& user_folder,
                                    std::string* installed_path = nullptr,
                                    std::string* error = nullptr);

}  // namespace quarvel
