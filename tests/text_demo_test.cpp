// The dumps' round trip on the demo image: with dumping on, the text and
// sprite listings appear; one run's "plane" and "row" lines and the ball's
// "sprite" lines, each copied into a pack file beside a drawn picture, load
// as patterns that replace the banner row and the ball in the output frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/system.h"
#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// A null replacer gives the plain machine to compare with. A failed load is only an EXPECT, so the
// machine is still returned and the test goes on.
std::unique_ptr<Machine> boot_demo(std::shared_ptr<TileReplacer> replacer) {
    auto m = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(m->load_rom(build::kDemoImage, &error)) << error;
    m->reset();
    m->vdp.tile_replacer = std::move(replacer);
    return m;
}

// Rows in frame_rgba lie kFrameWidth apart, however wide the shown picture is. Copying only
// out_width pixels of each gives the gapless picture that the golden check gets.
std::vector<std::uint32_t> picture_of(Machine const& m) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < m.out_height; ++y) {
        for (int x = 0; x < m.out_width; ++x)
            out.push_back(m.frame_rgba[static_cast<std::size_t>(y) * Machine::kFrameWidth + x]);
    }
    return out;
}

// Blank lines are kept as empty strings, which the test relies on to find the end of a sprite
// group.
std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first file of `folder` whose name begins with `prefix` and ends ".txt".
std::string first_listing(fs::path const& folder, std::string const& prefix) {
    // The folder may not be there until a first dump is written, and directory_iterator would
    // throw on a missing one.
    if (!fs::exists(folder)) return {};
    for (auto const& e : fs::directory_iterator(folder)) {
        std::string const name = e.path().filename().string();
        // The size check comes first because size() - 4 would wrap around for a shorter name.
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".txt") == 0)
            return testing::read_file(e.path());
    }
    return {};
}

void write_picture(fs::path const& path, int w, int h, bool ball) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Gives indices 1 to 3 and never 0: at x 8, y 2 it is 1 + (2 + 1) % 3 = 1. The ball
            // gets a checkerboard of 4-pixel squares instead, with 3 at x 0, y 0 and 0 at x 4, y
            // 0.
            std::uint8_t v = static_cast<std::uint8_t>(1 + (x / 4 + y / 2) % 3);
            if (ball) v = (x / 4 + y / 4) % 2 == 0 ? 3 : 0;
            indices.push_back(v);
        }
    }
    std::vector<std::uint32_t> palette(16, 0xFF808080u);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(write_png_indexed(path.string(), indices.data(), w, h, palette.data(), 16));
}

TEST(TextDemo, DumpedRunAndBallReplaceThemselves) {
    log_set_level(LogLevel::Error);
    testing::TempDir dir("text_demo");
    fs::path const textures = dir.path() / "Textures";
    fs::path const folder = textures / "Dump" / "Text";

    auto dumping = std::make_shared<TileReplacer>();
    dumping->dump = true;
    auto m = boot_demo(dumping);
    std::string text;
    std::string sprites;
    // Stops as soon as both listings are there, or after 150 frames at the latest. The writer runs
    // after every frame, while frame_rgba still holds the picture the dump was taken from.
    for (int frame = 0; frame < 150 && (text.empty() || sprites.empty()); ++frame) {
        (void)m->run_frame();
        (void)write_text_dumps(*dumping, folder.string(), m->frame_rgba.data(), m->out_width,
                               m->out_height, Machine::kFrameWidth, m->vdp.shown_margin);
        if (text.empty()) text = first_listing(folder, "text_");
        if (sprites.empty()) sprites = first_listing(folder, "sprites_");
    }
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(sprites.empty());

    // The run with the most different tiles (the banner's text): its
    // "plane" line and the "row" line after it.
    std::vector<std::string> const lines = lines_of(text);
    std::string plane_line;
    std::string row_line;
    std::size_t most = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("plane ", 0) != 0 || lines[i + 1].rfind("row ", 0) != 0) continue;
        std::istringstream words(lines[i + 1].substr(4));
        std::set<std::string> keys;
        for (std::string w; words >> w;) keys.insert(w);
        // Strictly greater, so the first of equally varied runs wins. The set counts a repeated
        // tile once, which keeps a long row of one tile from being chosen.
        if (keys.size() > most) {
            most = keys.size();
            plane_line = lines[i];
            row_line = lines[i + 1];
        }
    }
    ASSERT_FALSE(row_line.empty()) << text;
    ASSERT_GT(most, 5u);
    std::istringstream words(row_line.substr(4));
    int cells = 0;
    // Counts repeated tiles too, unlike the set above, since the picture needs 8 pixels of width
    // for each cell: 12 cells make it 96 wide.
    for (std::string w; words >> w;) ++cells;
    // Group 1's "sprite" lines.
    std::string sprite_lines;
    bool in_group = false;
    for (std::string const& line : lines_of(sprites)) {
        // The colon keeps "# group 10:" from matching. The group ends at the first blank line
        // after its header.
        if (line.rfind("# group 1:", 0) == 0) in_group = true;
        if (in_group && line.empty()) break;
        if (in_group && line.rfind("sprite ", 0) == 0) sprite_lines += line + "\n";
    }
    ASSERT_FALSE(sprite_lines.empty()) << sprites;
    // The group's size from its header line: "..., WxH pixels, ...".
    std::size_t const px = sprites.find(" pixels, palette");
    std::size_t const from = sprites.rfind(", ", px) + 2;
    std::string const size = sprites.substr(from, px - from);
    int const gw = std::stoi(size.substr(0, size.find('x')));
    int const gh = std::stoi(size.substr(size.find('x') + 1));

    // Listing and picture must share a stem, here mdtext_banner, to be taken as one pattern.
    testing::write_file(textures / "mdtext_banner.txt",
                        "# from the dump\n" + plane_line + "\n" + row_line + "\n");
    write_picture(textures / "mdtext_banner.png", 8 * cells, 8, false);
    testing::write_file(textures / "mdsprite_ball.txt", sprite_lines);
    write_picture(textures / "mdsprite_ball.png", gw, gh, true);

    auto pack = std::make_shared<TileReplacer>();
    std::vector<std::string> errors;
    // Two patterns are expected, the banner and the ball. The errors.front() below is evaluated
    // only when the check fails, that is, when the list has an entry.
    ASSERT_EQ(load_text_packs(*pack, {textures.string()}, &errors), 2);
    EXPECT_TRUE(errors.empty()) << errors.front();

    // Both machines start alike and run the same 40 frames, so the replacer is the only difference
    // between their pictures.
    auto plain = boot_demo(nullptr);
    auto replaced = boot_demo(pack);
    for (int frame = 0; frame < 40; ++frame) {
        (void)plain->run_frame();
        (void)replaced->run_frame();
    }
    // Each kind is checked by itself, because the pictures would differ even if only one of the
    // two patterns had matched.
    EXPECT_FALSE(pack->text.plane_hits[0].hits.empty());
    EXPECT_FALSE(pack->sprite_text.hits.empty());
    auto const before = picture_of(*plain);
    auto const after = picture_of(*replaced);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    // The inequality above shows only that something changed; the golden picture pins down what
    // the replaced frame looks like.
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "text_demo_replaced",
                                        replaced->out_width, replaced->out_height, after.data()));
}

}  // namespace
}  // namespace quarvel
