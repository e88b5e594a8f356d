#pragma once
// Tile packs and tile dumps: one 8x8 palette PNG per tile, named after the
// tile's key. The loaders fill a replacer's map; the dump writer saves the
// tiles the replacer captured.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

class TileReplacer;

// "md_" + the key as 16 lower-case hexadecimal digits + ".png".
[[nodiscard]] std::string tile_file_name(std::uint64_t key);

// Loads the tile files of one folder (not recursive) into `replacer`. Each
// refused file adds one line beginning with its name to `errors`; a missing
// folder is no error. Returns the number of files loaded.
int load_tile_pack(TileReplacer& replacer, std::string const& folder,
                   std::vector<std::string>* errors);
// Loads the folders in order, so a later folder's file for a key wins.
int load_tile_packs(TileReplacer& replacer, std::vector<std::string> const& folders,
                    std::vector<std::string>* errors);

// Writes every captured tile into `folder` (created when needed), empties the
// capture list and returns the number of files written.
int write_tile_dumps(TileReplacer& replacer, std::string const& folder);

}  // namespace quarvel
