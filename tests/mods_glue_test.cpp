// The shell's mods glue on the demo machine with a software renderer: the
// README texts, the log lines of a load, touch images, pack previews, the
// sprite recorder's upkeep, the game signature and the ROM patches, the
// reload slot and the game's font and ring picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/events.h"
#include "frontend/menu_hooks.h"
#include "frontend/mods_glue.h"
#include "runtime/build_config.h"
#include "runtime/game_font.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/mod_packs.h"
#include "runtime/rom.h"
#include "runtime/rom_patch.h"
#include "runtime/system.h"
#include "runtime/tile_pack.h"
#include "tests/support/png_oracle.h"
#include "tests/support/ring_rom.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Reads an expected text from the golden folder whose path the build passes in as
// QUARVEL_GOLDEN_DIR. The result is compared byte for byte, so a changed README text needs its
// golden file changed with it.
std::string golden(std::string const& name) {
    return read_file(fs::path(QUARVEL_GOLDEN_DIR) / name);
}

// The lines of captured standard error.
std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and yields no empty last element after a final "\n". Output that
    // ends in a newline therefore gives exactly its lines, and no output gives an empty vector,
    // which tests use to prove that a step logged nothing.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so a count or path inside an expected line has to match to the last
// character. For lines whose tail varies, use count_starting.
bool has_line(std::vector<std::string> const& lines, std::string const& line) {
    for (auto const& l : lines)
        if (l == line) return true;
    return false;
}

// Counts lines by their beginning, for messages whose end is a computed value or a decoder's own
// wording, and for showing that a tag such as "[I][text]" does not occur.
int count_starting(std::vector<std::string> const& lines, std::string const& start) {
    int n = 0;
    for (auto const& l : lines)
        if (l.starts_with(start)) ++n;
    return n;
}

// An 8 x 8 palette picture of one index. Without a sweep of the folder per
// file: some tests write thousands into one folder.
void write_tile(fs::path const& path, std::uint8_t index, int width = 8, int height = 8) {
    // Each pixel gets the same index, which must stay below 16 because the palette below has
    // sixteen entries.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), index);
    std::uint32_t palette[16];
    // Entry i is an opaque grey: index 3 becomes 0xFF333333 and index 15 becomes 0xFFFFFFFF.
    for (int i = 0; i < 16; ++i)
        palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x111111);
    ReplaceRules const unswept{Leftover::Remove, Links::Follow, Sweep::Done};
    // A failed ASSERT leaves only this helper, not the calling test, so the caller runs on with
    // the file absent. The helper returns void because gtest's ASSERT macros require it.
    ASSERT_TRUE(
        write_png_indexed(path.string(), pixels.data(), width, height, palette, 16, unswept));
}

// Writes a square picture of one opaque colour. Its side is the only thing that differs between
// two such files, so a test that has to tell them apart does it by texture size.
void write_bmp(fs::path const& path, int side = 4) {
    SDL_Surface* const surface = SDL_CreateSurface(side, side, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(SDL_FillSurfaceRect(surface, nullptr, 0xFF336699u));
    ASSERT_TRUE(SDL_SaveBMP(surface, path.string().c_str()));
    SDL_DestroySurface(surface);
}

// Stores a big-endian word: 0x008F0000 at `at` becomes the bytes 00 8F 00 00. Nothing is range
// checked here, so the image must already reach at least to at + 3.
void put32(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t value) {
    for (std::uint32_t b = 0; b < 4; ++b)
        image[at + b] = static_cast<std::uint8_t>(value >> (24 - 8 * b));
}

// An IPS patch that writes one byte.
std::string ips(std::uint32_t offset, std::uint8_t value) {
    // An IPS record is a three-byte offset, a two-byte length and the data, both numbers
    // big-endian, between "PATCH" and "EOF". For offset 0x200 and value 1 the record is 00 02 00,
    // 00 01, 01. Offsets must fit in 24 bits, as higher bits are dropped.
    std::string p = "PATCH";
    p += static_cast<char>(offset >> 16);
    p += static_cast<char>(offset >> 8);
    p += static_cast<char>(offset);
    // The zero byte is appended as a character; inside a string literal it would end the appended
    // text early.
    p += '\0';
    p += '\1';
    p += static_cast<char>(value);
    p += "EOF";
    return p;
}

// Creates the pack's folder together with the mods folder when needed, and its mod.ini. An empty
// `ini` is fine: such a pack is then listed under its folder name, as "plain (plain)" in a later
// test shows.
void make_pack(fs::path const& mods, std::string const& folder, std::string const& ini) {
    fs::create_directories(mods / folder);
    write_file(mods / folder / "mod.ini", ini);
}

// An application around the demo machine, with a renderer over a surface.
class ModsGlue : public ::testing::Test {
protected:
    // Builds the objects in the order they depend on each other: SDL, the surface, the renderer
    // that draws into it, then the application that borrows the renderer. When an ASSERT here
    // fails, gtest skips the test body but still calls TearDown, which is why TearDown checks for
    // null.
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        target_ = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(target_, nullptr);
        renderer_ = SDL_CreateSoftwareRenderer(target_);
        ASSERT_NE(renderer_, nullptr);
        app_ = std::make_unique<App>();
        // Saves go below the temporary folder, so a test neither reads nor changes the real user
        // data.
        app_->store = SaveStore(dir_.folder() + "user");
        app_->config.set_defaults();
        // Smooth start and the graphics dump each call for a sprite recorder. With both off, a
        // recorder appears only when a test gives a reason for one.
        app_->config.video_smooth_start = false;
        app_->config.mods_dump_graphics = false;
        app_->mods_dir = (dir_.path() / "Mods").string();  // "/" is added
        app_->renderer = renderer_;
        app_->machine = std::make_unique<Machine>();
        std::string error;
        // load_rom takes the built-in demo image, so the tests need no game file. Several tests
        // then edit that image in place.
        ASSERT_TRUE(app_->machine->load_rom(build::kDemoImage, &error)) << error;
        // The tests compare "[I]" lines, so the level must let Info through. TearDown sets it to
        // Error again.
        log_set_level(LogLevel::Info);
    }
    void TearDown() override {
        log_set_level(LogLevel::Error);
        // The application goes first, while the renderer and SDL it uses still exist.
        app_.reset();
        // The renderer takes its textures with it.
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        // The software renderer draws into this surface, so the surface has to outlive it.
        if (target_ != nullptr) SDL_DestroySurface(target_);
        SDL_Quit();
    }

    [[nodiscard]] fs::path mods() const { return dir_.path() / "Mods"; }
    // The folder with its closing slash, in the form that the log lines, loaded_mods_root and the
    // signature use.
    [[nodiscard]] std::string root() const { return mods().string() + "/"; }

    // Runs `step` and returns the log lines it wrote.
    template <typename F>
    std::vector<std::string> logged(F step) {
        ::testing::internal::CaptureStderr();
        // gtest allows one stderr capture at a time, so a step must not call logged itself.
        // Results other than the log leave the step through variables its lambda captures by
        // reference.
        step();
        return lines_of(::testing::internal::GetCapturedStderr());
    }

    // Declared first and so destroyed last: the folder object outlives the application whose paths
    // lie in it.
    TempDir dir_{"mods_glue"};
    SDL_Surface* target_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<App> app_;
};

// Runs the two start-up calls on an absent mods folder and compares each README they leave with
// its golden. Each file is then overwritten with a user's note and both calls run again, this time
// with a forced load, to show that the notes survive.
TEST_F(ModsGlue, TheReadmeTextsAreWrittenOnceAsTheGoldensHoldThem) {
    apply_rom_patches(*app_);
    load_mods(*app_, false);
    std::string patches = golden("mods_readme_patches.txt");
    // The golden holds a placeholder of six characters where the program prints the supported
    // ROM's checksum, so the golden does not have to change with the build's configuration.
    std::size_t const mark = patches.find("@SHA1@");
    ASSERT_NE(mark, std::string::npos);
    patches.replace(mark, 6, build::kSupportedSha1);
    struct Case {
        char const* file;
        std::string expected;
    } const cases[] = {
        {"README.txt", golden("mods_readme.txt")},
        {"Patches/README.txt", patches},
        {"Characters/README.txt", golden("mods_readme_characters.txt")},
        {"Touch/README.txt", golden("mods_readme_touch.txt")},
        {"Textures/README.txt", golden("mods_readme_textures.txt")},
    };
    for (auto const& c : cases) {
        std::string const text = read_file(mods() / c.file);
        EXPECT_EQ(text, c.expected) << c.file;
        EXPECT_TRUE(text.ends_with("\n")) << c.file;
        // Changed by the user: never written again, not even by a reload.
        write_file(mods() / c.file, "my own notes\n");
    }
    // Checks the sentence after the replacement: the text from "SHA-1 " to the end of its line
    // must be the digest and a full stop, with nothing left of the placeholder.
    EXPECT_EQ(patches.substr(0, patches.find("\n", patches.find("SHA-1 "))),
              patches.substr(0, patches.find("SHA-1 ")) + "SHA-1 " + build::kSupportedSha1 + ".");
    // The Music folder is created although it gets no README in this list, while a Samples folder
    // is not created for the user.
    EXPECT_TRUE(fs::is_directory(mods() / "Music"));
    EXPECT_FALSE(fs::exists(mods() / "Samples"));
    apply_rom_patches(*app_);
    load_mods(*app_, true);
    for (auto const& c : cases) EXPECT_EQ(read_file(mods() / c.file), "my own notes\n") << c.file;
}

// The first line decides whether the text is one of the program's own. "Mega Drive tile
// replacements" marks the oldest text; "Graphics replacements." marks a later one, which counts as
// old only while "mdsprite_" does not follow. Anything else belongs to the user, including an
// empty file, and is kept.
TEST_F(ModsGlue, TheTexturesReadmeIsRewrittenOnlyFromTheProgramsOlderTexts) {
    struct Case {
        char const* name;
        char const* text;
        bool rewritten;
    } const cases[] = {
        {"the user's own text", "My textures.\nmd_ files are mine\n", false},
        {"the text before sprite-text patterns", "Graphics replacements. Turn on\nmd_<hash>.png\n",
         true},
        {"the current text", "Graphics replacements. Turn on\nmdsprite_<name>.txt\n", false},
        {"the oldest text", "Mega Drive tile replacements: put\nmd_ files here\n", true},
        {"an empty file", "", false},
    };
    for (auto const& c : cases) {
        fs::create_directories(mods() / "Textures");
        write_file(mods() / "Textures/README.txt", c.text);
        // The load is forced because a plain load of a folder that is already loaded does nothing,
        // and from the second case on the rule would not run.
        load_mods(*app_, true);
        std::string const now = read_file(mods() / "Textures/README.txt");
        EXPECT_EQ(now, c.rewritten ? std::string(textures_readme_text()) : std::string(c.text))
            << c.name;
    }
}

// The rule reads the file as a reader with a 64-byte and then a 256-byte line
// buffer would: the first line is read up to 63 characters and not searched,
// the rest of a longer first line is the start of the next read, and each
// read of at most 255 characters is searched on its own.
TEST_F(ModsGlue, TheTexturesReadmeRuleReadsLineByLineInPieces) {
    // The marker has 22 characters, so it always fits in the first read of 63; the cases vary only
    // where the name "mdsprite_" falls.
    std::string const marker = "Graphics replacements.";
    // Fills a text up to `length` with "x", so the text appended after it starts at exactly that
    // column.
    auto padded = [](std::string text, std::size_t length) {
        text.resize(length, 'x');
        return text;
    };
    struct Case {
        char const* name;
        std::string text;
        bool rewritten;
    };
    // With 70 characters before it, the name lies whole in the second read and is found. With 60,
    // the first read ends after "mds" and the second starts with "prite_", so it is missed and the
    // file counts as old. On the second line, 250 characters split the name into "mdspr" and
    // "ite_", while 255 put it whole at the start of the next read.
    Case const cases[] = {
        {"the name only in a short first line", marker + " mdsprite_\nno name\n", true},
        {"the name past the first 63 characters", padded(marker, 70) + "mdsprite_\nno name\n",
         false},
        {"the name across the end of the first read", padded(marker, 60) + "mdsprite_\nno name\n",
         true},
        {"the name across a 255-character read", marker + "\n" + padded("", 250) + "mdsprite_\n",
         true},
        {"the name in a later read of a long line", marker + "\n" + padded("", 255) + "mdsprite_\n",
         false},
        {"the name on the third line", marker + "\nnone\nsee mdsprite_<name>.txt\n", false},
    };
    for (Case const& c : cases) {
        fs::create_directories(mods() / "Textures");
        write_file(mods() / "Textures/README.txt", c.text);
        load_mods(*app_, true);
        std::string const now = read_file(mods() / "Textures/README.txt");
        EXPECT_EQ(now, c.rewritten ? std::string(textures_readme_text()) : c.text) << c.name;
    }
}

// A README a mod pack placed as a link is rewritten in its place: the link
// is replaced by the program's text and what it names keeps its bytes.
TEST_F(ModsGlue, AnOldTexturesReadmeBehindALinkIsReplacedNotWrittenThrough) {
    // This is the oldest text's first line, so the rule does want a rewrite; a user's text would
    // be left alone and the link would prove nothing.
    std::string const old = "Mega Drive tile replacements: put\nmd_ files here\n";
    fs::path const victim = dir_.path() / "notes.txt";
    write_file(victim, old);
    fs::create_directories(mods() / "Textures");
    fs::create_symlink(victim, mods() / "Textures/README.txt");
    load_mods(*app_, true);
    EXPECT_FALSE(fs::is_symlink(mods() / "Textures/README.txt"));
    EXPECT_EQ(read_file(mods() / "Textures/README.txt"), textures_readme_text());
    // Unchanged bytes in the linked file show that the new text did not go through the link.
    EXPECT_EQ(read_file(victim), old);
}

// Compares the full list of lines, so a new message such as a count of zero would fail here. It
// also checks what a load leaves in the application when there is nothing to load.
TEST_F(ModsGlue, AnEmptyFolderLogsThePackListAndTheFolderOnly) {
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    // The Sorvane Forms pack is listed without any folder on disk, and it starts switched off.
    std::vector<std::string> const expected = {
        "[I][mods] [off] Sorvane Forms (sorvane_forms)",
        "[I][app] mods folder: " + root(),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(app_->loaded_mods_root, root());
    EXPECT_EQ(app_->texture_dir, root() + "Textures");
    // Objects for optional content stay null when no pack supplies any. The tile replacer is made
    // regardless, and the machine must point at the same one.
    EXPECT_EQ(app_->sprite_pack, nullptr);
    EXPECT_EQ(app_->character_palettes, nullptr);
    ASSERT_NE(app_->tile_replacer, nullptr);
    EXPECT_EQ(app_->machine->vdp.tile_replacer, app_->tile_replacer);
    EXPECT_TRUE(app_->touch_images.empty());

    // A second load of the same root without force returns early: it logs nothing and keeps the
    // same replacer object.
    auto const replacer = app_->tile_replacer;
    EXPECT_TRUE(logged([&] { load_mods(*app_, false); }).empty());
    EXPECT_EQ(app_->tile_replacer, replacer);
    // A reload makes every object anew.
    (void)logged([&] { load_mods(*app_, true); });
    EXPECT_NE(app_->tile_replacer, replacer);
}

// Loads a pack with textures, a disabled pack with character colours and loose files, and checks
// the counts. It then gives the demo a colour table, enables the disabled pack and reloads, so
// that the character colours take effect too.
TEST_F(ModsGlue, PacksAndCountsAreLogged) {
    make_pack(mods(), "neon", "name = Neon Pack\nversion = 1.2\n");
    fs::create_directories(mods() / "neon/Textures");
    write_tile(mods() / "neon/Textures" / tile_file_name(0x0123456789abcdefull), 3);
    write_tile(mods() / "neon/Textures" / tile_file_name(0x00000000000000ffull), 4);
    write_tile(mods() / "neon/Textures/32x_10_02.png", 5, 6, 4);
    make_pack(mods(), "plain", "");
    fs::create_directories(mods() / "plain/Characters");
    write_file(mods() / "plain/Characters/torrin.ini", "[Palette]\n1 = #FF0000\n");
    fs::create_directories(mods() / "Textures");
    // This tile has the same hash as one in the neon pack. The count below is still three, so it
    // counts files found, not distinct tiles: two from neon and one loose.
    write_tile(mods() / "Textures" / tile_file_name(0x0123456789abcdefull), 7);
    // Packs are switched off by folder name, not by the name their mod.ini shows.
    app_->config.mods_order.disabled.insert("plain");

    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    // The loose files are listed first, then the folder packs. The sprite line also says two
    // folders though only neon holds a sprite: it counts the folders searched, not those that
    // supplied something.
    for (char const* line : {
             "[I][mods] [on]  Loose files (Mods/)",
             "[I][mods] [on]  Neon Pack 1.2 (neon)",
             "[I][mods] [off] plain (plain)",
             "[I][mods] [off] Sorvane Forms (sorvane_forms)",
             "[I][tiles] 3 tile replacement(s) from 2 folder(s)",
             "[I][sprites] 1 sprite replacement(s) from 2 folder(s)",
         }) {
        EXPECT_TRUE(has_line(lines, line)) << line << ::testing::PrintToString(lines);
    }
    // A kind for which nothing was found gets no line at all, not a line with a zero.
    EXPECT_EQ(count_starting(lines, "[I][text]"), 0);
    EXPECT_EQ(count_starting(lines, "[I][touch]"), 0);
    EXPECT_EQ(count_starting(lines, "[I][characters]"), 0);  // the character pack is off
    ASSERT_NE(app_->sprite_pack, nullptr);
    // The sprite pack makes a recorder needed, and the machine holds the same one.
    ASSERT_NE(app_->sprite_recorder, nullptr);
    // The application and the machine must share one recorder, or the machine would record into an
    // object that the sprite pack never reads.
    EXPECT_EQ(app_->machine->sprite_recorder, app_->sprite_recorder);

    // The demo has no character colours of its own: give the image a table
    // of colour pointers and one palette per character, as the game keeps them.
    std::vector<std::uint8_t>& image = app_->machine->rom.image;
    app_->machine->rom.length = image.size();  // the game's colours lie past the demo's end
    for (std::uint32_t id = 0; id < 8; ++id) {
        // A palette is 18 colours of two bytes, hence the step of 36. Character 1's pointer is
        // 0x900024, and its colours are written at image offset 0x200024.
        std::uint32_t const pointer = 0x900000u + 36u * id;
        for (std::uint32_t b = 0; b < 4; ++b)
            image[0x18E4 + 4 * id + b] = static_cast<std::uint8_t>(pointer >> (24 - 8 * b));
        for (std::uint32_t i = 0; i < 18; ++i) {
            // Three five-bit fields: the lowest varies with the colour, the middle one with the
            // character. For id 0 and i 0 this gives 5 | 0xC0 | 0x1C00 = 0x1CC5. The largest
            // values, 22 and 13, still fit in five bits, so no field spills into the next.
            std::uint16_t const colour =
                static_cast<std::uint16_t>((5 + i) | (6 + id) << 5 | 7 << 10);
            // The colour is stored high byte first, and the first one also has its top bit set:
            // 0x1CC5 is written as 9C C5.
            image[0x200000 + 36 * id + 2 * i] =
                static_cast<std::uint8_t>(colour >> 8 | (i == 0 ? 0x80 : 0));
            image[0x200000 + 36 * id + 2 * i + 1] = static_cast<std::uint8_t>(colour);
        }
    }
    // With the set emptied, "plain" counts as enabled again. The folder is the same as before, so
    // only a forced load picks up this change and the edited image.
    app_->config.mods_order.disabled.clear();
    std::vector<std::string> const again = logged([&] { load_mods(*app_, true); });
    // The line names the Characters folder of the mods root even though the file that counts lies
    // in the "plain" pack.
    EXPECT_TRUE(has_line(again, "[I][characters] character colours from " + root() + "Characters"))
        << again.size();
    ASSERT_NE(app_->character_palettes, nullptr);
    EXPECT_EQ(app_->machine->palettes, app_->character_palettes);
    // One character file was read: torrin.ini from the pack just enabled.
    EXPECT_EQ(app_->character_mods.size(), 1u);
}

// A mod.ini's name and version reach the log made safe: a terminal control
// (here one that clears the screen) or bytes that are not UTF-8 become '?',
// and a long text is cut.
TEST_F(ModsGlue, ThePackListShowsTheModIniTextsMadeSafe) {
    // Only the escape byte itself is replaced. The "[2J" after it is printable text and stays
    // visible in the expected line.
    make_pack(mods(), "clear", "name = Clear\x1b[2J Pack\nversion = 1.0\x1b[2J\n");
    // Each bad byte becomes its own "?". The version is split into two literals because "\x9b2"
    // would be read as one hexadecimal escape; apart, they are the byte 9B followed by the digit
    // 2.
    make_pack(mods(), "bytes",
              "name = Bad \xff\xfe bytes\nversion = \x9b"
              "2\n");
    // The limit is 64 characters, with "..." added after the cut, so 100 letters come out as 64
    // and the dots.
    make_pack(mods(), "long", "name = " + std::string(100, 'L') + "\n");
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    for (std::string const& line : {
             std::string("[I][mods] [on]  Clear?[2J Pack 1.0?[2J (clear)"),
             std::string("[I][mods] [on]  Bad ?? bytes ?2 (bytes)"),
             "[I][mods] [on]  " + std::string(64, 'L') + "... (long)",
         }) {
        EXPECT_TRUE(has_line(lines, line)) << line << ::testing::PrintToString(lines);
    }
    // Looks through each logged line, so an escape byte that reached the log by another message
    // would be noticed as well.
    for (std::string const& line : lines) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << ::testing::PrintToString(line);
    }
}

// A broken file in the higher pack must not hide a good one of the same name below it. The higher
// pack's other picture still loads, so the two images come from different packs.
TEST_F(ModsGlue, TouchImagesFallBackToALowerPacksFile) {
    // Folder packs sort by name, so "a_high" lies above "b_low".
    for (char const* pack : {"a_high", "b_low"}) {
        make_pack(mods(), pack, "");
        fs::create_directories(mods() / pack / "Touch");
    }
    // Starts with the BMP signature but has no valid header after it, so the file is found and
    // opened and fails only when it is decoded.
    write_file(mods() / "a_high/Touch/dpad.bmp", "BM this is no picture");
    write_bmp(mods() / "b_low/Touch/dpad.bmp");
    write_bmp(mods() / "a_high/Touch/a_pressed.bmp");
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    EXPECT_TRUE(has_line(lines, "[I][touch] 2 touch control image(s) from 2 folder(s)"));
    // The size is checked before the subscripts below, since subscripting a standard map adds a
    // missing key.
    ASSERT_EQ(app_->touch_images.size(), 2u);
    // Slot 0 holds the normal picture and slot 1 the one for a pressed control. A file name ending
    // in "_pressed" fills slot 1 of the control named before it.
    EXPECT_NE(app_->touch_images["dpad"][0], nullptr);
    EXPECT_EQ(app_->touch_images["dpad"][1], nullptr);
    EXPECT_EQ(app_->touch_images["a"][0], nullptr);
    EXPECT_NE(app_->touch_images["a"][1], nullptr);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    // Without blending, the transparent parts of a touch picture would be drawn as solid pixels
    // over the game.
    ASSERT_TRUE(SDL_GetTextureBlendMode(app_->touch_images["dpad"][0], &mode));
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
}

TEST_F(ModsGlue, TouchImagesOfTheHigherPackWin) {
    // Both pictures load: the higher pack's is the one used, told by its size.
    for (char const* pack : {"a_high", "b_low"}) {
        make_pack(mods(), pack, "");
        fs::create_directories(mods() / pack / "Touch");
    }
    write_bmp(mods() / "a_high/Touch/dpad.bmp", 8);
    write_bmp(mods() / "b_low/Touch/dpad.bmp", 4);
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    // Two files for the same slot count as one image, while both folders are counted.
    EXPECT_TRUE(has_line(lines, "[I][touch] 1 touch control image(s) from 2 folder(s)"));
    ASSERT_NE(app_->touch_images["dpad"][0], nullptr);
    float width = 0;
    float height = 0;
    // A width of 8 can only come from a_high, as b_low's picture is 4 pixels wide.
    ASSERT_TRUE(SDL_GetTextureSize(app_->touch_images["dpad"][0], &width, &height));
    EXPECT_EQ(width, 8.0f);
    EXPECT_EQ(height, 8.0f);
}

// A control may have a pressed picture alone. The entry then exists with its normal slot null, so
// code that draws a control has to check each slot on its own.
TEST_F(ModsGlue, OnlyAPressedPictureFillsThePressedSlot) {
    fs::create_directories(mods() / "Touch");
    write_bmp(mods() / "Touch/a_pressed.bmp");
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    EXPECT_TRUE(has_line(lines, "[I][touch] 1 touch control image(s) from 1 folder(s)"));
    ASSERT_EQ(app_->touch_images.size(), 1u);
    EXPECT_EQ(app_->touch_images["a"][0], nullptr);
    EXPECT_NE(app_->touch_images["a"][1], nullptr);
}

// Asks for each pack's preview twice. The first failure logs one warning and gives a size of zero;
// the second gives the same result in silence, because failures are cached as well as pictures.
// The cache lasts until the next forced load.
TEST_F(ModsGlue, PreviewsStayInsideThePackAndFailuresAreLoggedOncePerLoad) {
    fs::create_directories(mods() / "good");
    write_tile(mods() / "good/shot.png", 2, 40, 30);
    // Too wide for a preview at 5000 pixels. It is named once from outside a pack and once, as a
    // copy, from inside, to separate the rule on paths from the rule on size.
    write_tile(mods() / "wide.png", 2, 5000, 10);
    // A good picture of a small size, so a refusal of "../outside.png" can only come from its
    // path.
    write_tile(mods() / "outside.png", 2, 8, 8);
    struct Case {
        char const* folder;
        char const* preview;
        char const* warning;  // null: shown
    } const cases[] = {
        {"good", "shot.png", nullptr},
        {"climb", "../outside.png", "climb: no preview from ../outside.png"},
        {"rooted", "/etc/hostname", "rooted: no preview from /etc/hostname"},
        {"big", "../wide.png", "big: no preview from ../wide.png"},
        {"huge", "wide.png", "huge: no preview from wide.png"},
        {"missing", "none.png", "missing: no preview from none.png: "},
    };
    for (auto const& c : cases) {
        make_pack(mods(), c.folder, std::string("name = X\npreview = ") + c.preview + "\n");
    }
    // Copied after make_pack because the destination folder has to exist first, and before
    // load_mods, which lists the packs.
    fs::copy_file(mods() / "wide.png", mods() / "huge/wide.png");
    load_mods(*app_, false);
    for (auto const& c : cases) {
        mod_packs::Pack const* pack = nullptr;
        // Packs are found by folder name because the list follows the pack order, not the order of
        // the cases. The pointer goes into app_->packs, so it is used only until the next load.
        for (auto const& p : app_->packs)
            if (p.folder == c.folder) pack = &p;
        ASSERT_NE(pack, nullptr) << c.folder;
        for (int round = 0; round < 2; ++round) {
            // Sizes start at -1 so that the zeros expected after a failure show that the call
            // wrote them.
            float width = -1;
            float height = -1;
            SDL_Texture* texture = nullptr;
            std::vector<std::string> const lines =
                logged([&] { texture = mod_preview(*app_, *pack, &width, &height); });
            if (c.warning == nullptr) {
                EXPECT_NE(texture, nullptr) << c.folder;
                EXPECT_EQ(width, 40.0f);
                EXPECT_EQ(height, 30.0f);
                EXPECT_TRUE(lines.empty());
                continue;
            }
            EXPECT_EQ(texture, nullptr) << c.folder;
            EXPECT_EQ(width, 0.0f) << c.folder;
            EXPECT_EQ(height, 0.0f) << c.folder;
            if (round == 0) {
                ASSERT_EQ(lines.size(), 1u) << c.folder;
                // Only the beginning is compared: for a file that could not be read, the reader's
                // own reason follows the colon.
                EXPECT_TRUE(lines[0].starts_with(std::string("[W][mods] ") + c.warning))
                    << lines[0];
            } else {
                EXPECT_TRUE(lines.empty()) << c.folder;  // the failure is cached
            }
        }
    }
    // The loose files have no preview, and sizes are left alone.
    float width = 7;
    mod_packs::Pack loose;
    loose.loose = true;
    // The loose entry names a preview that exists elsewhere, yet the call returns null at once: it
    // leaves the width at 7, accepts a null height and does not look the file up.
    loose.info.preview = "shot.png";
    EXPECT_EQ(mod_preview(*app_, loose, &width, nullptr), nullptr);
    EXPECT_EQ(width, 7.0f);
    // A reload forgets the cache, so the failure shows once more.
    load_mods(*app_, true);
    // Copied by value, unlike the pointers above. Both size pointers may be null when the caller
    // wants just the texture.
    mod_packs::Pack climb;
    for (auto const& p : app_->packs)
        if (p.folder == "climb") climb = p;
    EXPECT_EQ(logged([&] { (void)mod_preview(*app_, climb, nullptr, nullptr); }).size(), 1u);
}

// The size limit is 4096 on each side and is read from the PNG header. The refused cases exceed it
// by a single pixel in width or height, or far in both, while "fits" lies exactly on the limit and
// does reach the decoder.
TEST_F(ModsGlue, PreviewsAreJudgedByTheirHeaderBeforeDecoding) {
    // Pictures whose zlib checksum is wrong: a preview that was decoded would
    // log the checksum; one refused by its size logs no reader's sentence.
    struct Case {
        char const* folder;
        std::uint32_t width, height;
        int colour_type;
        char const* warning;
    } const cases[] = {
        {"wide", 4097, 16, 2, "wide: no preview from shot.png"},
        {"tall", 16, 4097, 6, "tall: no preview from shot.png"},
        {"bomb", 8192, 8192, 3, "bomb: no preview from shot.png"},
        {"fits", 4096, 16, 2,
         "fits: no preview from shot.png: PNG image data checksum mismatch (file is corrupt)"},
    };
    for (auto const& c : cases) {
        make_pack(mods(), c.folder, "name = X\npreview = shot.png\n");
        // The last argument asks for the wrong checksum. The colour types are PNG's own numbers: 2
        // is true colour, 3 is palette and 6 is true colour with alpha, so the limit is tried on
        // three pixel layouts.
        testing::Bytes const file = testing::png_bomb(c.width, c.height, c.colour_type, true);
        write_file(mods() / c.folder / "shot.png", std::string(file.begin(), file.end()));
    }
    load_mods(*app_, false);
    for (auto const& c : cases) {
        mod_packs::Pack const* pack = nullptr;
        for (auto const& p : app_->packs)
            if (p.folder == c.folder) pack = &p;
        ASSERT_NE(pack, nullptr) << c.folder;
        float width = -1;
        float height = -1;
        SDL_Texture* texture = nullptr;
        std::vector<std::string> const lines =
            logged([&] { texture = mod_preview(*app_, *pack, &width, &height); });
        EXPECT_EQ(texture, nullptr) << c.folder;
        EXPECT_EQ(width, 0.0f) << c.folder;
        EXPECT_EQ(height, 0.0f) << c.folder;
        // Compares the whole list. A refused picture's line ends right after the file name, so a
        // decoder's reason added to it would fail the test.
        EXPECT_EQ(lines, std::vector<std::string>{std::string("[W][mods] ") + c.warning});
    }
    // A whole picture of the largest width is shown.
    make_pack(mods(), "largest", "name = X\npreview = shot.png\n");
    testing::Bytes const file = testing::png_bomb(4096, 4, 6, false);
    write_file(mods() / "largest/shot.png", std::string(file.begin(), file.end()));
    // The pack was written after the first load, and the folder is already loaded, so the load has
    // to be forced for the new pack to be listed.
    load_mods(*app_, true);
    mod_packs::Pack const* pack = nullptr;
    for (auto const& p : app_->packs)
        if (p.folder == "largest") pack = &p;
    ASSERT_NE(pack, nullptr);
    float width = -1;
    float height = -1;
    SDL_Texture* texture = nullptr;
    // The same limit with a valid checksum: 4096 pixels wide is accepted and logs nothing.
    EXPECT_TRUE(logged([&] { texture = mod_preview(*app_, *pack, &width, &height); }).empty());
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(width, 4096.0f);
    EXPECT_EQ(height, 4.0f);
}

// Walks the recorder through its reasons to exist. mods_pass compares the settings with what is
// there: it makes a recorder when a first reason appears, keeps it while another holds, and drops
// it from both the application and the machine when none is left.
TEST_F(ModsGlue, TheRecorderIsKeptOnlyWhileItIsNeeded) {
    load_mods(*app_, false);
    EXPECT_EQ(app_->sprite_recorder, nullptr);
    EXPECT_EQ(app_->machine->sprite_recorder, nullptr);
    // Changing the setting alone does nothing; the next mods_pass acts on it.
    app_->config.mods_dump_graphics = true;
    mods_pass(*app_);
    ASSERT_NE(app_->sprite_recorder, nullptr);
    EXPECT_EQ(app_->machine->sprite_recorder, app_->sprite_recorder);
    // The dump setting is passed on to two objects, the recorder for sprites and the replacer for
    // tiles.
    EXPECT_TRUE(app_->sprite_recorder->dump);
    EXPECT_TRUE(app_->tile_replacer->dump);
    auto const kept = app_->sprite_recorder;
    app_->config.mods_dump_graphics = false;
    // One reason ends and another starts before the same pass, so the recorder must be the same
    // object with its flags changed, not a new one.
    app_->config.video_smooth_start = true;
    mods_pass(*app_);
    EXPECT_EQ(app_->sprite_recorder, kept);
    EXPECT_FALSE(kept->dump);
    EXPECT_TRUE(kept->start_glide);
    // This was the last reason, so the machine's pointer has to be cleared together with the
    // application's.
    app_->config.video_smooth_start = false;
    mods_pass(*app_);
    EXPECT_EQ(app_->sprite_recorder, nullptr);
    EXPECT_EQ(app_->machine->sprite_recorder, nullptr);
}

TEST_F(ModsGlue, ThePassRepointsTheMachineOnlyAfterALoad) {
    app_->config.mods_dump_graphics = true;
    mods_pass(*app_);  // before the first load: nothing made, nothing written
    EXPECT_EQ(app_->sprite_recorder, nullptr);
    load_mods(*app_, false);
    auto const first = app_->tile_replacer;
    // Cleared by hand to stand for a machine that lost its pointer; the next pass must set it to
    // the existing replacer without loading again.
    app_->machine->vdp.tile_replacer = nullptr;
    mods_pass(*app_);
    EXPECT_EQ(app_->machine->vdp.tile_replacer, first);
    // Frames with the dump on write the tiles they drew below the Textures folder.
    app_->machine->reset();
    // Runs a pass after the reset so that the machine is attached before its first frame.
    // Otherwise the frames below would draw without the dump.
    mods_pass(*app_);
    for (int i = 0; i < 120; ++i) (void)app_->machine->run_frame();
    std::vector<std::string> const lines = logged([&] { mods_pass(*app_); });
    // Two seconds' worth of frames lead to a single line from the pass, not one for each tile or
    // frame.
    EXPECT_EQ(count_starting(lines, "[I][tiles] "), 1) << lines.size();
    EXPECT_TRUE(fs::is_directory(mods() / "Textures/Dump"));
}

// The signature has one line for each patch file and for each character file with stats, in the
// order they apply. It is compared with the one kept for the running game to tell whether a change
// needs a restart, so content that does not alter the ROM must not appear in it.
TEST_F(ModsGlue, TheSignatureNamesPatchesAndStatFilesInOrder) {
    load_mods(*app_, false);
    EXPECT_EQ(game_signature(*app_), "");
    for (char const* pack : {"a_top", "b_mid", "c_art"}) make_pack(mods(), pack, "");
    for (char const* pack : {"a_top", "b_mid"}) {
        fs::create_directories(mods() / pack / "Patches");
        write_file(mods() / pack / "Patches/2.ips", ips(0x200, 1));
        // Written after 2.ips but listed before it: files in a folder go by name. The upper-case
        // extension shows that its case does not matter.
        write_file(mods() / pack / "Patches/1.IPS", ips(0x200, 2));
    }
    fs::create_directories(mods() / "c_art/Textures");
    write_tile(mods() / "c_art/Textures" / tile_file_name(5), 1);
    fs::create_directories(mods() / "Patches");
    // Just the four-byte signature of a BPS file, yet it is listed below: the signature goes by
    // the file's name and does not apply the patch.
    write_file(mods() / "Patches/z.bps", "BPS1");
    fs::create_directories(mods() / "a_top/Characters");
    // Has colours but no [Stats] section, so it adds no line yet.
    write_file(mods() / "a_top/Characters/zellet.ini", "[Palette]\n1 = #00FF00\n");

    scan_packs(*app_);
    // Stored by hand in place of a start-up, as the state that update_mods_changed compares
    // against.
    app_->mods_signature = game_signature(*app_);
    std::string const m = root();
    // The lowest pack comes first and the loose files last. A later patch overwrites an earlier
    // one, so the last line has the final word.
    EXPECT_EQ(app_->mods_signature, "patch " + m + "b_mid/Patches/1.IPS\npatch " + m +
                                        "b_mid/Patches/2.ips\n" + "patch " + m +
                                        "a_top/Patches/1.IPS\npatch " + m +
                                        "a_top/Patches/2.ips\n" + "patch " + m + "Patches/z.bps\n");
    std::vector<mod_packs::Pack>* packs = nullptr;
    fill_menu_hooks(*app_, true);
    packs = app_->menu.hooks.mod_packs();
    ASSERT_EQ(packs, &app_->packs);
    // The list runs from the highest pack down, with the loose files at index 0, so a_top is at 1
    // and b_mid at 2.
    ASSERT_EQ((*packs)[1].folder, "a_top");
    // Moving a patch pack below the other changes the order of the lines.
    ASSERT_TRUE(mod_packs::move(app_->config.mods_order, *packs, 1, 1));
    app_->menu.hooks.update_mods_changed();
    EXPECT_TRUE(app_->menu.hooks.mods_changed());
    // The move down left a_top at index 2; one step up restores the order. The mark is cleared
    // again because the signatures are compared afresh each time, not because a change was noted.
    ASSERT_TRUE(mod_packs::move(app_->config.mods_order, *packs, 2, -1));
    app_->menu.hooks.update_mods_changed();
    EXPECT_FALSE(app_->mods_changed);
    // A pack of textures only does not count.
    std::uint64_t art = 0;
    while ((*packs)[art].folder != "c_art") ++art;
    mod_packs::set_enabled(app_->config.mods_order, *packs, art, false);
    app_->menu.hooks.update_mods_changed();
    EXPECT_FALSE(app_->mods_changed);
    // New bytes in an applied patch are no new signature; a stat line is.
    write_file(mods() / "a_top/Patches/2.ips", ips(0x300, 9));
    update_mods_changed(*app_);
    EXPECT_FALSE(app_->mods_changed);
    write_file(mods() / "a_top/Characters/zellet.ini",
               "[Palette]\n1 = #00FF00\n[Stats]\nacceleration = 0x10\n");
    update_mods_changed(*app_);
    EXPECT_TRUE(app_->mods_changed);
    // Stats lines follow the patch lines, in keeping with the order in which both reach the ROM.
    EXPECT_TRUE(game_signature(*app_).ends_with("stats " + m + "a_top/Characters/zellet.ini\n"));
}

// Both packs write the byte at kAt, so the higher one must come last for 0x22 to remain. Only the
// lower pack writes kAt + 1, whose 0x33 shows that its patches were applied and not skipped.
TEST_F(ModsGlue, PatchesApplyLowestPackFirstBeforeTheReset) {
    for (char const* pack : {"a_top", "b_low"}) {
        make_pack(mods(), pack, "");
        fs::create_directories(mods() / pack / "Patches");
    }
    // Inside the loaded image, near its end.
    auto const kAt = static_cast<std::uint32_t>(app_->machine->rom.length - 0x100);
    write_file(mods() / "b_low/Patches/p.ips", ips(kAt, 0x11));
    write_file(mods() / "a_top/Patches/p.ips", ips(kAt, 0x22));
    // This byte lies next to the one p.ips changes, so the two form one changed range instead of
    // two.
    write_file(mods() / "b_low/Patches/q.ips", ips(kAt + 1, 0x33));
    std::vector<std::string> const lines = logged([&] { apply_rom_patches(*app_); });
    Rom const& rom = app_->machine->rom;
    EXPECT_EQ(rom.image[kAt], 0x22);
    EXPECT_EQ(rom.image[kAt + 1], 0x33);
    // The two bytes and the header checksum the patching brings up to date.
    ASSERT_EQ(rom.changed_ranges.size(), 2u);
    EXPECT_TRUE(has_line(lines,
                         "[I][patch] 3 patch(es) applied: 2 changed range(s), patched ROM "
                         "sha1 " +
                             rom.patched_sha1))
        << ::testing::PrintToString(lines);
    // Applied in this order: the lower pack's files by name, then the higher pack's.
    std::vector<std::string> applied;
    // "[I][patch] applied " has 19 characters; what follows is the path of the patch.
    for (auto const& line : lines)
        if (line.starts_with("[I][patch] applied ")) applied.push_back(line.substr(19));
    std::vector<std::string> const order = {root() + "b_low/Patches/p.ips",
                                            root() + "b_low/Patches/q.ips",
                                            root() + "a_top/Patches/p.ips"};
    EXPECT_EQ(applied, order);
    // A SHA-1 digest written out in hexadecimal has 40 digits.
    EXPECT_EQ(rom.patched_sha1.size(), 40u);
    EXPECT_FALSE(app_->mods_signature.empty());
    // A reload applies nothing again.
    write_file(mods() / "a_top/Patches/p.ips", ips(kAt, 0x44));
    load_mods(*app_, true);
    EXPECT_EQ(app_->machine->rom.image[kAt], 0x22);
}

// Without patches or stats the call still scans and logs the packs, but the image stays byte for
// byte the same and the patched checksum stays empty, which marks the ROM as unpatched.
TEST_F(ModsGlue, NoPatchNoStatsAppliesNothing) {
    std::vector<uint8_t> const before = app_->machine->rom.image;
    std::vector<std::string> const lines = logged([&] { apply_rom_patches(*app_); });
    EXPECT_EQ(lines, std::vector<std::string>{"[I][mods] [off] Sorvane Forms (sorvane_forms)"});
    EXPECT_EQ(app_->mods_signature, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print two ROM images on a
    // failure.
    EXPECT_TRUE(app_->machine->rom.image == before);
    EXPECT_TRUE(app_->machine->rom.patched_sha1.empty());
}

// Stats are written after the patches, at the place the pointer table names by then. The cases
// vary what patches wrote before, whether those patches are loose or in a pack, and whether the
// header checksum was right. Each then checks the bytes, the changed ranges, the digest, the
// signature and a reload.
TEST_F(ModsGlue, CharacterStatsAreWrittenIntoTheLiveRom) {
    // The demo keeps no movement table: Torrin's entry is pointed at a
    // cleared record past the demo's code, inside the cartridge window.
    constexpr std::uint32_t kTable = 0xBE58;
    constexpr std::uint32_t kRecord = 0x70000;
    constexpr std::uint32_t kOther = 0x60000;  // a second cleared record
    constexpr std::uint32_t kJump = 22;        // the jump stat's word in a record
    struct Byte {
        std::uint32_t offset;
        std::uint8_t value;
    };
    constexpr std::uint32_t kHeaderSum = 0x18E;  // the header's checksum word
    constexpr std::uint32_t kMakeUp = 0x50000;   // a word that can make the sum right
    // Names for the two boolean columns, so that a row of the table can be read without looking up
    // its fields.
    constexpr bool kPack = false, kLoose = true;
    constexpr bool kSumWrong = false, kSumRight = true;
    // In the patched cases the jump word already holds 07 80 when the stats write 06 80. Only the
    // first byte differs, so `changed` is 1 there and 2 where the word was zero.
    struct Case {
        char const* name;
        bool loose;                 // the patches lie in the mods folder's own Patches folder
        std::vector<Byte> patched;  // bytes the patches write first, one file each
        std::uint32_t record;       // where the stats land
        int changed;                // bytes the stats change
        bool sum_right;             // the header checksum is right before the stats
    };
    Case const cases[] = {
        {"over the image as loaded", kPack, {}, kRecord, 2, kSumWrong},
        // The stats win, and the byte the patch set already counts as unchanged.
        {"over the bytes a patch wrote",
         kPack,
         {{kRecord + kJump, 0x07}, {kRecord + kJump + 1, 0x80}},
         kRecord,
         1,
         kSumWrong},
        {"over the bytes a loose patch wrote",
         kLoose,
         {{kRecord + kJump, 0x07}, {kRecord + kJump + 1, 0x80}},
         kRecord,
         1,
         kSumWrong},
        // Torrin's entry moved from 0x8F0000 to 0x8E0000 by its second byte.
        {"at the record a patch points to", kPack, {{kTable + 1, 0x8E}}, kOther, 2, kSumWrong},
        {"at the record a loose patch points to",
         kLoose,
         {{kTable + 1, 0x8E}},
         kOther,
         2,
         kSumWrong},
        // A right checksum is kept right by the stats, after a patch's too.
        {"over an image whose checksum is right", kPack, {}, kRecord, 2, kSumRight},
        {"over the bytes a patch wrote, the checksum right",
         kPack,
         {{kRecord + kJump, 0x07}, {kRecord + kJump + 1, 0x80}},
         kRecord,
         1,
         kSumRight},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty mods folder and a new machine, because the previous one
        // left patched bytes in its image.
        fs::remove_all(mods());
        app_->machine = std::make_unique<Machine>();
        std::string error;
        ASSERT_TRUE(app_->machine->load_rom(build::kDemoImage, &error)) << error;
        std::vector<std::uint8_t>& image = app_->machine->rom.image;
        // A record is 74 bytes long and has to lie within the ROM's length, which is also the part
        // the digest covers.
        ASSERT_GE(app_->machine->rom.length, kRecord + 74u);
        // The cartridge window starts at 0x880000, so the entry becomes 0x8F0000 and names image
        // offset 0x70000.
        put32(image, kTable, 0x880000u + kRecord);
        for (std::uint32_t record : {kRecord, kOther})
            std::fill(image.begin() + record, image.begin() + record + 74, std::uint8_t{0});
        Rom const& loaded = app_->machine->rom;
        std::uint16_t const header =
            static_cast<std::uint16_t>(image[kHeaderSum] << 8 | image[kHeaderSum + 1]);
        // The value kept at load time must agree with the header word, as `header` serves below as
        // the value from before any change.
        ASSERT_EQ(loaded.checksum, header);
        if (c.sum_right) {
            // One word the game never reads takes up what the test's own
            // bytes changed in the sum.
            std::uint16_t const missing =
                static_cast<std::uint16_t>(header - loaded.compute_checksum());
            std::uint16_t const word =
                static_cast<std::uint16_t>((image[kMakeUp] << 8 | image[kMakeUp + 1]) + missing);
            image[kMakeUp] = static_cast<std::uint8_t>(word >> 8);
            image[kMakeUp + 1] = static_cast<std::uint8_t>(word);
            ASSERT_EQ(loaded.compute_checksum(), header);
        } else {
            // The edits above must have upset the sum; if it still matched, the case would not
            // test a wrong checksum.
            ASSERT_NE(loaded.compute_checksum(), header);
        }
        std::string signature;
        std::string const folder = c.loose ? "Patches/" : "tuned/Patches/";
        if (!c.patched.empty()) {
            // A loose patch needs no pack, as its folder lies directly in the mods folder.
            if (!c.loose) make_pack(mods(), "tuned", "");
            fs::create_directories(mods() / folder);
        }
        for (std::size_t i = 0; i < c.patched.size(); ++i) {
            // The names p0 and p1 sort in the order of the table, so the signature can be built up
            // here as the files are written.
            std::string const name = folder + "p" + std::to_string(i) + ".ips";
            write_file(mods() / name, ips(c.patched[i].offset, c.patched[i].value));
            signature += "patch " + root() + name + "\n";
        }
        fs::create_directories(mods() / "Characters");
        // The value is stored as 06 80, high byte first, at offsets 22 and 23 of the record.
        write_file(mods() / "Characters/torrin.ini", "[Stats]\njump = 0x0680\n");
        std::vector<std::string> const lines = logged([&] { apply_rom_patches(*app_); });
        Rom const& rom = app_->machine->rom;
        EXPECT_EQ(rom.image[c.record + kJump], 0x06);
        EXPECT_EQ(rom.image[c.record + kJump + 1], 0x80);
        // The image records the stats as its changes: its changed ranges hold
        // them, and its patched checksum is that of the bytes as they stand.
        for (std::uint32_t at : {c.record + kJump, c.record + kJump + 1}) {
            EXPECT_TRUE(std::any_of(
                rom.changed_ranges.begin(), rom.changed_ranges.end(),
                [at](RomRange const& r) { return at >= r.start && at - r.start < r.length; }))
                << "byte " << at;
            // Against the image as loaded, kept beside the changed one.
            EXPECT_TRUE(at < rom.unpatched_image.size() && rom.unpatched_image[at] == 0)
                << "byte " << at;
        }
        // The digest is worked out here from the live bytes, so one taken before the stats were
        // written would not match.
        EXPECT_EQ(rom.patched_sha1, sha1_hex(rom.image.data(), rom.length));
        EXPECT_TRUE(
            has_line(lines, "[I][characters] character stats: " + std::to_string(c.changed) +
                                " byte(s) of the movement table changed"))
            << ::testing::PrintToString(lines);
        EXPECT_EQ(app_->mods_signature, signature + "stats " + root() + "Characters/torrin.ini\n");
        // The header checksum word: brought up to the bytes as they stand
        // when it was right before, else left as the image had it.
        std::uint16_t const now =
            static_cast<std::uint16_t>(rom.image[kHeaderSum] << 8 | rom.image[kHeaderSum + 1]);
        if (c.sum_right) {
            EXPECT_EQ(now, rom.compute_checksum());
            // The jump word went from 0 to 0x0680, which shifts the sum, so the old header value
            // cannot still be right.
            EXPECT_NE(now, header);
            EXPECT_EQ(rom.checksum, now);
            EXPECT_TRUE(
                has_line(lines, "[I][characters] header checksum updated for the patched ROM"))
                << ::testing::PrintToString(lines);
        } else {
            // A header that was wrong before stays as it was; the stats do not turn a mismatch
            // that was already there into a match.
            EXPECT_EQ(now, header);
            EXPECT_NE(now, rom.compute_checksum());
        }

        // A reload reads the character files again but writes no stats: the
        // image stays as the start made it.
        std::vector<std::uint8_t> const started = rom.image;
        std::string const started_sha1 = rom.patched_sha1;
        // A different value, so that a reload which wrote stats would show up as 0x07 in the first
        // byte.
        write_file(mods() / "Characters/torrin.ini", "[Stats]\njump = 0x0700\n");
        reload_mods(*app_);
        Rom const& reloaded = app_->machine->rom;
        EXPECT_TRUE(reloaded.image == started);
        EXPECT_EQ(reloaded.image[c.record + kJump], 0x06);
        EXPECT_EQ(reloaded.patched_sha1, started_sha1);
    }
}

// Puts a small table of drum samples into the demo image, replaces one entry by a WAV file and
// checks that only that slot of the machine is marked.
TEST_F(ModsGlue, DrumSamplesAreBoundToTheLiveMachine) {
    // A PWM table of eight entries at the driver's default place, each with
    // sample bytes of its own.
    std::vector<std::uint8_t>& image = app_->machine->rom.image;
    for (std::uint32_t i = 0; i < 8; ++i) {
        std::uint32_t const at = 0x58000 + 16 * i;
        // Entries are 16 bytes apart and their sample bytes 0x40 apart. Entry 0 names image offset
        // 0x60000 and entry 7 offset 0x601C0, so eight of them cover the 0x200 bytes filled below.
        put32(image, at, 0x22060000u + 0x40 * i);
        put32(image, at + 4, 0x40);
        put32(image, at + 8, 0);
        put32(image, at + 12, 0x400);
    }
    put32(image, 0x58000 + 16 * 8, 0);  // the end of the table
    // Alternates between 64 above and 64 below 128, so the samples being replaced are not silent.
    for (std::uint32_t i = 0; i < 0x200; ++i)
        image[0x60000 + i] = static_cast<std::uint8_t>(i % 2 == 0 ? 192 : 64);
    make_pack(mods(), "drums", "");
    fs::create_directories(mods() / "drums/Samples");
    std::vector<std::int16_t> const samples(2 * 400, 16384);
    // The number in the file name selects the slot: 05.wav replaces sample 5.
    ASSERT_TRUE(write_wav((mods() / "drums/Samples/05.wav").string(), samples, 53267));
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    EXPECT_TRUE(has_line(lines, "[I][samples] 1 drum sample(s) replaced from 1 folder(s)"))
        << ::testing::PrintToString(lines);
    // Stops at "level x" because the figure after it is computed from the samples and is not fixed
    // by this test.
    EXPECT_EQ(count_starting(lines, "[I][samples] sample 05 played from 05.wav (level x"), 1)
        << ::testing::PrintToString(lines);
    Machine const& machine = *app_->machine;
    EXPECT_TRUE(machine.sample_record);
    // Walks all 32 flags, so a replacement that also marked a neighbouring slot would fail.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(machine.sample_replaced[i], i == 5 ? 1 : 0) << i;
    EXPECT_NE(app_->sample_mods.slots[5].track, nullptr);
}

// Uses the menu's reload hook twice. During netplay it must leave the loaded objects alone and
// tell the player why; afterwards it reloads and carries the music position over to the new
// objects.
TEST_F(ModsGlue, ReloadIsRefusedDuringNetplayAndKeepsTheMusicPosition) {
    fs::create_directories(mods() / "Music");
    std::vector<std::int16_t> samples(2 * 4000, 100);
    ASSERT_TRUE(write_wav((mods() / "Music/05.wav").string(), samples, 44100));
    load_mods(*app_, false);
    ASSERT_TRUE(app_->music_mods.has(0x05));
    auto const replacer = app_->tile_replacer;
    app_->netplay_active = true;
    fill_menu_hooks(*app_, true);
    app_->menu.hooks.reload_mods();
    // The same replacer object means that nothing was reloaded, not even in part.
    EXPECT_EQ(app_->tile_replacer, replacer);
    ASSERT_EQ(app_->toasts.size(), 1u);
    EXPECT_EQ(app_->toasts[0].kind, "NETPLAY");
    EXPECT_EQ(app_->toasts[0].title, "MODS NOT RELOADED");
    EXPECT_EQ(app_->toasts[0].body, "NOT DURING NETPLAY.");

    app_->netplay_active = false;
    // Makes track 05 the current one, so that there is a position to save. The 1234 set next lies
    // within the 4000 sample pairs written above.
    app_->music_mods.on_request(0x05);
    app_->music_mods.position = 1234;
    std::vector<std::uint8_t> const position = app_->music_mods.save_position();
    app_->menu.hooks.reload_mods();
    // Shows that the reload really took place; without this check, an ignored request would pass
    // the position checks as well.
    EXPECT_NE(app_->tile_replacer, replacer);
    EXPECT_EQ(app_->music_mods.save_position(), position);
    EXPECT_EQ(app_->music_mods.position, 1234u);
}

// Coming to the foreground leads to an unforced load. With the same folder it does nothing; when
// mods_dir has changed in the meantime, the new folder is loaded.
TEST_F(ModsGlue, ComingBackToTheForegroundLoadsOnlyANewFolder) {
    load_mods(*app_, false);
    auto const replacer = app_->tile_replacer;
    SDL_Event event{};
    event.type = SDL_EVENT_DID_ENTER_FOREGROUND;
    EXPECT_TRUE(logged([&] { handle_event(*app_, event); }).empty());
    EXPECT_EQ(app_->tile_replacer, replacer);
    // This path already ends in "/", unlike the one in SetUp, and the expected line shows that no
    // second slash is added.
    app_->mods_dir = (dir_.path() / "Other").string() + "/";
    std::vector<std::string> const lines = logged([&] { handle_event(*app_, event); });
    EXPECT_TRUE(has_line(lines, "[I][app] mods folder: " + app_->mods_dir));
    EXPECT_NE(app_->tile_replacer, replacer);
    EXPECT_EQ(app_->texture_dir, app_->mods_dir + "Textures");
}

// Checks the folder the export hook names, and that the hook copes with an application that has no
// machine.
TEST_F(ModsGlue, ExportSpritesWritesIntoTheSheetsFolder) {
    fill_menu_hooks(*app_, true);
    app_->machine->reset();
    for (int i = 0; i < 30; ++i) (void)app_->machine->run_frame();
    std::vector<std::string> const lines = logged([&] { app_->menu.hooks.export_sprites(); });
    ASSERT_FALSE(lines.empty());
    // The demo names no sprite banks of the game's, so nothing is written.
    EXPECT_EQ(lines.back(),
              "[I][sprites] 0 sprite sheet(s) exported to " + root() + "Textures/Sheets");
    // Without a machine there is nothing to export from, so the hook must return without a line
    // instead of reaching through a null pointer.
    app_->machine.reset();
    EXPECT_TRUE(logged([&] { app_->menu.hooks.export_sprites(); }).empty());
}

// An automatic test run with no mods folder given has mods switched off. The hooks are still
// installed and can be called: the list is null, and a reload loads nothing and creates no folder.
TEST_F(ModsGlue, ModsOffLeavesTheHooksIdle) {
    app_->autotest_frames = 100;
    app_->mods_dir.clear();
    EXPECT_FALSE(mods_on(*app_));
    fill_menu_hooks(*app_, false);
    EXPECT_EQ(app_->menu.hooks.mod_packs(), nullptr);
    app_->menu.hooks.reload_mods();
    EXPECT_TRUE(app_->loaded_mods_root.empty());
    EXPECT_FALSE(fs::exists(app_->store.root + "Mods"));
    // mods_root still answers with the default place below the store, so a path from it does not
    // mean that mods are on.
    EXPECT_EQ(mods_root(*app_), app_->store.root + "Mods/");
}

// Calls install_menu_art in three states: a kit without its text engine, the demo ROM without the
// game's art, and an image that holds both the font and the ring. The first is silent, the second
// logs one warning for each piece and leaves the textures null, and the third makes both textures
// in silence.
TEST_F(ModsGlue, TheMenuArtWaitsForTheKitAndComesFromTheRom) {
    // A kit without its text engine draws no menus: nothing is built or logged.
    app_->ui.renderer = renderer_;
    EXPECT_TRUE(logged([&] { install_menu_art(*app_); }).empty());
    EXPECT_EQ(app_->ui.font_texture, nullptr);
    EXPECT_EQ(app_->ui.ring_texture, nullptr);

    ASSERT_TRUE(app_->ui.init(renderer_));
    std::vector<std::string> const lines = logged([&] { install_menu_art(*app_); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "[W][menu] the game's font: no font at its address (a different ROM?); "
                  "the menu keeps the pixel face",
                  "[W][menu] the game's Vastel ring: no ring bank at its address (a different "
                  "ROM?); the menu keeps the drawn ring"}));
    EXPECT_EQ(app_->ui.font_texture, nullptr);
    EXPECT_EQ(app_->ui.ring_texture, nullptr);

    // 94 blank tiles in the font's XOR-mode stream: one inline run of eight
    // zeros per row, after a code table of sixteen one-pixel codes.
    std::vector<std::uint8_t> stream = {0x80, 94};
    for (int i = 0; i < 16; ++i) {
        // Three bytes define one code: the pixel index it stands for, its length of eight bits
        // with a run of one pixel, and the code itself. The codes are 0 to 15, so none starts with
        // the six ones that announce an inline run.
        stream.push_back(static_cast<std::uint8_t>(0x80 | i));
        stream.push_back(0x08);
        stream.push_back(static_cast<std::uint8_t>(i));
    }
    // Ends the code table; the bits after it are pixel data.
    stream.push_back(0xFF);
    std::vector<bool> bits;
    for (int row = 0; row < 94 * 8; ++row) {
        // The thirteen bits are 111111, then 111 for a count of eight stored as one less, then
        // 0000 for the index. In XOR mode a row of zeros repeats the row before it, so the tiles
        // stay blank throughout.
        std::uint32_t const code = 0x3Fu << 7 | 7u << 4;  // 111111, count 8, index 0
        for (int b = 12; b >= 0; --b) bits.push_back(((code >> b) & 1u) != 0);
    }
    // Packs the bits into bytes with the first bit on top. The 752 rows of 13 bits make 9776 bits,
    // exactly 1222 bytes; the bounds check would pad a shorter last byte with zeros.
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t k = 0; k < 8; ++k)
            if (i + k < bits.size() && bits[i + k]) byte |= static_cast<std::uint8_t>(0x80 >> k);
        stream.push_back(byte);
    }
    // The ring's image with the font's stream added: both are made.
    std::vector<std::uint8_t> image = testing::ring_rom(4 * 1024 * 1024).image;
    // Overwrites part of the image in place, so the 4 MB image must be long enough to hold the
    // stream from this offset.
    std::copy(stream.begin(), stream.end(), image.begin() + 0x2C4B20);
    app_->machine->rom.image = image;
    std::vector<std::string> const built = logged([&] { install_menu_art(*app_); });
    EXPECT_TRUE(built.empty()) << ::testing::PrintToString(built);
    EXPECT_NE(app_->ui.font_texture, nullptr);
    EXPECT_NE(app_->ui.ring_texture, nullptr);
    // The kit's textures go before the fixture's renderer.
    app_->ui.shutdown();
}

// One pack has a damaged file of each kind next to one good tile. Each kind must report its own
// problem and the load must go on to its last line, so that one bad file does not cost the user
// the rest of the pack.
TEST_F(ModsGlue, EveryKindOfDamagedFileGivesAWarningAndTheRestLoads) {
    // The second line has no equals sign, which is why the expected warning names mod.ini:2.
    make_pack(mods(), "broken", "name = Broken\nno equals sign here\n");
    for (char const* kind : {"Textures", "Touch", "Music", "Characters", "Patches"})
        fs::create_directories(mods() / "broken" / kind);
    fs::path const b = mods() / "broken";
    write_file(b / "Textures" / tile_file_name(0x42), "\x89PNG but cut");
    write_tile(b / "Textures" / tile_file_name(0x43), 6);
    write_file(b / "Textures/32x_11_00.png", "not a png");
    write_file(b / "Textures/32x_12.png", "not a sheet");
    write_file(b / "Textures/32x_12.txt", "quarvel-sprite-sheet 7\n");
    write_file(b / "Textures/mdtext_title.txt", "plane Z\n");
    write_file(b / "Touch/dpad.bmp", "BM");
    write_file(b / "Music/05.wav", "RIFF....WAVE");
    write_file(b / "Characters/torrin.ini", "[Palette]\n1 = #GG0000\n[Stats]\nwarp = 1\n");
    write_file(b / "Patches/a.ips", "PATCH\x01");
    write_file(b / "Patches/b.bps", "BPS1 short");
    // Patches are reported by apply_rom_patches and the other kinds by load_mods, so the lines of
    // both are joined before the search.
    std::vector<std::string> lines = logged([&] { apply_rom_patches(*app_); });
    std::vector<std::string> const loaded = logged([&] { load_mods(*app_, false); });
    lines.insert(lines.end(), loaded.begin(), loaded.end());
    for (char const* start :
         {"[W][mods] broken/mod.ini:2", "[I][patch] skipped ", "[W][characters] torrin.ini",
          "[W][tiles] md_", "[W][sprites] 32x_", "[W][text] mdtext_title"}) {
        EXPECT_GE(count_starting(lines, start), 1) << start;
    }
    // Both patch files are skipped, the cut IPS and the short BPS, and each gets a line of its
    // own.
    EXPECT_EQ(count_starting(lines, "[I][patch] skipped "), 2);
    // Tile 0x43 is the good one; its damaged neighbour 0x42 is left out of the count.
    EXPECT_TRUE(has_line(lines, "[I][tiles] 1 tile replacement(s) from 1 folder(s)"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, "[I][app] mods folder: " + root()));
    // A picture or track that failed to load leaves no entry behind, so the game falls back to its
    // own.
    EXPECT_TRUE(app_->touch_images.empty());
    EXPECT_FALSE(app_->music_mods.has(0x05));
}

TEST_F(ModsGlue, StartUpWithManyFilesReportsTheLoadTime) {
    fs::create_directories(mods() / "Textures");
    // The hashes run from 1 to 10000 without a repeat, and the colour indices cycle through 1 to
    // 15.
    for (int i = 0; i < 10000; ++i)
        write_tile(mods() / "Textures" / tile_file_name(static_cast<std::uint64_t>(i) + 1),
                   static_cast<std::uint8_t>(i % 15 + 1));
    for (int i = 0; i < 500; ++i) {
        char name[32];
        // The first number steps up after 256 files, so the names stay distinct: file 0 is
        // 32x_10_00.png and file 499 is 32x_11_f3.png.
        std::snprintf(name, sizeof name, "32x_%02x_%02x.png", 0x10 + i / 256, i % 256);
        write_tile(mods() / "Textures" / name, 2, 16, 16);
    }
    // A steady clock, so that an adjustment of the system time during the load cannot distort the
    // figure.
    auto const start = std::chrono::steady_clock::now();
    std::vector<std::string> const lines = logged([&] { load_mods(*app_, false); });
    double const seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reported, not judged: the machine is shared.
    RecordProperty("load_mods_seconds", std::to_string(seconds));
    std::printf("load_mods with 10000 tile files and 500 sprite files: %.3f s\n", seconds);
    // The time has no limit, but the counts are checked: a load that was quick because it dropped
    // files would fail here.
    EXPECT_TRUE(has_line(lines, "[I][tiles] 10000 tile replacement(s) from 1 folder(s)"));
    EXPECT_TRUE(has_line(lines, "[I][sprites] 500 sprite replacement(s) from 1 folder(s)"));
}

}  // namespace
}  // namespace quarvel
