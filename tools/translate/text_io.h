#pragma once
// Text helpers both halves of quarvel-translate read their lists and write
// their output with.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::translate_io {

// Writes `text` to `path` unless the file already holds exactly it, so that
// unchanged output keeps its time stamp and the build recompiles nothing.
[[nodiscard]] bool write_file(std::string const& path, std::string const& text, std::string* error);

// Appends the file's lines to `lines`; false with "cannot read PATH".
[[nodiscard]] bool read_text_lines(std::string const& path, std::vector<std::string>& lines,
                                   std::string* error);

// The line without its # comment and surrounding blanks.
[[nodiscard]] std::string strip(std::string const& line);

// Up to eight hexadecimal digits and nothing else.
[[nodiscard]] bool parse_hex(std::string const& text, std::uint32_t& value);

// The pieces of a field of alternatives, "A" or "A|B|...": where the routine
// descriptions disagree, a list gives every value they give.
[[nodiscard]] std::vector<std::string> alternatives(std::string const& text);

}  // namespace quarvel::translate_io
