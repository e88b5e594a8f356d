#pragma once
// Tile packs and tile dumps: one 8x8 palette PNG per tile, named after the
// tile's key. The loaders fill a replacer's map; the dump writer saves the
// tiles the replacer captured.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/sprite_text.h"
#include "runtime/text_replace.h"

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

// Reads an "mdtext_" description held in memory into `pattern` (named
// `name`), without its picture. False with "line N: ..." or "no row of tiles".
[[nodiscard]] bool parse_text_pattern(std::string const& text, std::string const& name,
                                      TextReplacer::Pattern& pattern, std::string* error);
// The same for an "mdsprite_" description; "no sprite" without a member.
[[nodiscard]] bool parse_sprite_pattern(std::string const& text, std::string const& name,
                                        SpriteTextReplacer::Pattern& pattern, std::string* error);

// Loads the plane-text patterns ("mdtext_*.txt" with its ".png") of one
// folder in name order, then its sprite-text patterns. Names already in
// `taken` (compared without ASCII case) are passed over; the others are
// put in. Returns the number of patterns of both kinds added.
int load_text_pack(TileReplacer& replacer, std::string const& folder,
                   std::vector<std::string>* errors, std::unordered_set<std::string>* taken);
// The sprite-text patterns ("mdsprite_*.txt" with its ".png") of one folder.
int load_sprite_text(TileReplacer& replacer, std::string const& folder,
                     std::vector<std::string>* errors, std::unordered_set<std::string>* taken);
// `folders` lowest priority first; they are read from the last down, so of
// two files of one name only the higher folder's is tried.
int load_text_packs(TileReplacer& replacer, std::vector<std::string> const& folders,
                    std::vector<std::string>* errors);

// Writes the pending plane-text dumps ("text_NNNNNN") and then the sprite
// dumps ("sprites_NNNNNN") into `folder`: each listing, and the screen
// picture doubled with every box outlined and numbered. `pixels` holds
// `width` x `height` colours, rows `stride` apart; `x_offset` is the column
// of game-screen x 0. Empties both lists; returns the pictures written.
int write_text_dumps(TileReplacer& replacer, std::string const& folder, std::uint32_t const* pixels,
                     int width, int height, int stride, int x_offset);

// Writes every captured tile into `folder` (created when needed), empties the
// capture list and returns the number of files written.
int write_tile_dumps(TileReplacer& replacer, std::string const& folder);

}  // namespace quarvel
