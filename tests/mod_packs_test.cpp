// Mod packs: mod.ini, discovery over folder trees, kind folders, the saved
// order and enabling, and the collection of ROM patches.
#include "runtime/mod_packs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/config.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace mp = quarvel::mod_packs;
using quarvel::testing::TempDir;
using quarvel::testing::write_file;

// Passed to discover as the running version. It has to lie between the 0.15 that
// PackRecordsAreFilled accepts and the 99.0 that counts as outdated, and the expected warnings
// spell it out as text, so a change here must be made there too.
constexpr char kVersion[] = "0.15.26";

// The default byte matters when the file is a mod.ini: a line holding just "x" has no equals sign
// and draws a warning, so tests that compare warnings pass their own text.
void make_file(fs::path const& path, std::string const& bytes = "x") {
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
}

// The loose pack's folder is an empty string, so it gets a marker that stands out in a failed
// comparison.
std::vector<std::string> folder_names(std::vector<mp::Pack> const& packs) {
    std::vector<std::string> names;
    for (mp::Pack const& pack : packs) names.push_back(pack.loose ? "<loose>" : pack.folder);
    return names;
}

// A pack for tests that work on the list alone. Its kinds stay unset, its info.name stays empty so
// that title() falls back to the folder, and a test that does read the disk has to replace the
// path first.
mp::Pack real_pack(std::string const& folder) {
    mp::Pack pack;
    pack.folder = folder;
    pack.path = "/nowhere/" + folder + "/";
    pack.enabled = true;
    return pack;
}

mp::Pack loose_pack() {
    mp::Pack pack;
    pack.loose = true;
    pack.enabled = true;
    pack.path = "/nowhere/";
    return pack;
}

// A mods folder of its own inside a scratch folder (which also holds a home).
class ModsDir {
public:
    // path_ is built from temp_.path(), so temp_ must stay declared before path_: members are
    // initialised in the order of their declaration, not in the order written here.
    explicit ModsDir(std::string const& name) : temp_(name), path_(temp_.path() / "Mods") {
        fs::create_directories(path_);
    }
    [[nodiscard]] fs::path const& path() const { return path_; }
    // Ends in a slash, as Pack::path does, so tests can append a name directly and compare the
    // result with what discover returns.
    [[nodiscard]] std::string folder() const { return path_.string() + "/"; }

private:
    TempDir temp_;
    fs::path path_;
};

// ---- mod.ini ----

TEST(ModInfoTest, ParseCases) {
    struct Case {
        char const* name;
        std::string text;
        mp::Info expected;
        // Compared as a whole vector, so the warnings must stand in the order in which their lines
        // occur in the text.
        std::vector<std::string> warnings;
    };
    mp::Info neon;
    neon.name = "Neon Pack";
    mp::Info described;
    // The two characters \n inside a value become a line break, the carriage return at the line's
    // end is dropped, and the second description line is joined with a line break of its own.
    described.description = "First\nline\nSecond";
    mp::Info a_only;
    a_only.name = "A";
    mp::Info c_again;
    c_again.name = "C";
    // Expected from a text that uses the alternative key names. It sets name=X and then title=T,
    // which fill the same field, so the later T stays.
    mp::Info every;
    every.name = "T";
    every.author = "Au";
    every.version = "1.0";
    every.link = "https://x";
    every.preview = "p.png";
    every.min_version = "0.2";
    // Quotes come off only as a pair around the value, so a single one is kept as the name.
    mp::Info quote;
    quote.name = "\"";
    Case const cases[] = {
        {"byte-order mark, [MOD] and a quoted title",
         "\xEF\xBB\xBF[MOD]\nTitle = \"Neon Pack\"\n",
         neon,
         {}},
        {"description lines accumulate",
         "description = First\\nline\r\nDescription=Second\n",
         described,
         {}},
        {"other sections are not read",
         "name = A\n[Extra]\nname = B\n",
         a_only,
         {"MyPack/mod.ini:2: only a [Mod] section is read"}},
        {"a later [Mod] section counts again",
         "name = A\n[ Extra ]\nname = B\n[ mod ]\nname = C\n",
         c_again,
         {"MyPack/mod.ini:2: only a [Mod] section is read"}},
        {"comments, blanks, bad lines and unknown keys",
         "# name = no\n; name = no\n\n   \njust words\nColour = red\n",
         {},
         {"MyPack/mod.ini:5: expected key = value", "MyPack/mod.ini:6: unknown key 'colour'"}},
        {"alternative key names, later wins",
         "name=X\ntitle=T\nauthors=Au\nversion=1.0\nwebsite=https://x\nimage=p.png\n"
         "game_version=0.2\n",
         every,
         {}},
        {"a lone quote stays", "name = \"\n", quote, {}},
        {"unknown keys are echoed without controls, bad UTF-8 or great length",
         "\x1b[2Jkey = 1\n" + std::string(100, 'k') + " = 2\ncaf\xC3\xA9 = 3\nbad\xFF\xC3 = 4\n" +
             std::string(64, 'q') + " = 5\nc1\xC2\x9B = 6\n" + std::string(63, 'e') +
             "\xC3\xA9 = 7\n\xED\xA0\x80 = 8\n",
         {},
         {"MyPack/mod.ini:1: unknown key '?[2jkey'",
          "MyPack/mod.ini:2: unknown key '" + std::string(64, 'k') + "...'",
          "MyPack/mod.ini:3: unknown key 'caf\xC3\xA9'",
          "MyPack/mod.ini:4: unknown key 'bad?"
          "?'",
          "MyPack/mod.ini:5: unknown key '" + std::string(64, 'q') + "'",
          "MyPack/mod.ini:6: unknown key 'c1?"
          "?'",
          "MyPack/mod.ini:7: unknown key '" + std::string(63, 'e') + "...'",
          "MyPack/mod.ini:8: unknown key '?"
          "?"
          "?'"}},
        {"empty text", "", {}, {}},
    };
    for (Case const& c : cases) {
        mp::Info info;
        std::vector<std::string> warnings;
        mp::parse_info(c.text, info, "MyPack/mod.ini", &warnings);
        EXPECT_EQ(info, c.expected) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
        // The warnings pointer may be null, and parsing must then give the same fields.
        mp::Info quiet;
        mp::parse_info(c.text, quiet, "MyPack/mod.ini", nullptr);
        EXPECT_EQ(quiet, c.expected) << c.name;
    }
}

// parse_info writes into the record it is given instead of starting from a blank one, so a caller
// can fill in defaults beforehand. The first description line is joined straight onto the text
// already held, giving "oldmore"; a line break comes only between description lines of the same
// text.
TEST(ModInfoTest, FieldsNotNamedKeepTheirValues) {
    mp::Info info;
    info.author = "kept";
    info.description = "old";
    mp::parse_info("name = N\ndescription = more\n", info, "P/mod.ini", nullptr);
    EXPECT_EQ(info.author, "kept");
    EXPECT_EQ(info.name, "N");
    EXPECT_EQ(info.description, "oldmore");
}

// ---- versions ----

TEST(CompareVersionsTest, Cases) {
    // Parts compare as numbers, so 1.10 is above 1.9, and absent parts count as 0, so 1.2 equals
    // 1.2.0. One leading v of either case is skipped; "vv2" therefore yields no number and ranks
    // below 1. Reading stops at the first thing that does not fit, which makes "1.2-beta" equal
    // 1.2 and "1..5" equal 1. A part too large for the range is held at 2147483647, so it equals
    // that number and still beats 2147483646.
    struct {
        char const* a;
        char const* b;
        int expected;
    } const cases[] = {
        {"V1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"0.9", "0.15.26", -1},
        {"", "0", 0},
        {"1.2-beta", "1.2", 0},
        {"no digits", "", 0},
        {"1..5", "1", 0},
        {"v2", "1.99", 1},
        {"vv2", "1", -1},
        {"1.2.", "1.2", 0},
        // Long runs saturate rather than overflow, and still compare.
        {"99999999999999999999", "2147483647", 0},
        {"99999999999999999999.1", "2147483647", 1},
        {"99999999999999999999", "2147483646", 1},
        {"99.0", "0.15.26", 1},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(mp::compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which also covers the opposite direction of
        // each row without listing it.
        EXPECT_EQ(mp::compare_versions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// ---- the record ----

TEST(PackTest, HasAndTitle) {
    mp::Pack pack = real_pack("Folder");
    // The flags follow a fixed order of kinds: index 0 is Textures and index 5 is Samples. has()
    // matches the whole name with exact case, unlike the search for folders on disk, and answers
    // false for null.
    pack.kinds[0] = true;
    pack.kinds[5] = true;
    EXPECT_TRUE(pack.has("Textures"));
    EXPECT_TRUE(pack.has("Samples"));
    EXPECT_FALSE(pack.has("textures"));
    EXPECT_FALSE(pack.has("Texture"));
    EXPECT_FALSE(pack.has(""));
    EXPECT_FALSE(pack.has(nullptr));
    EXPECT_FALSE(pack.has("Music"));
    EXPECT_EQ(pack.title(), "Folder");
    pack.info.name = "Shown";
    EXPECT_EQ(pack.title(), "Shown");
    // The loose flag outranks a name from mod.ini, which in turn outranks the folder name.
    pack.loose = true;
    EXPECT_EQ(pack.title(), "Loose files");
}

// ---- kind folders ----

TEST(KindFolderTest, FindKindByCase) {
    // This needs a file system that tells upper from lower case, because TEXTURES and Textures
    // must exist side by side for a while.
    TempDir dir("mod_packs_find_kind");
    fs::path const root = dir.path() / "pack";
    fs::create_directories(root / "TEXTURES");
    std::string const folder = root.string() + "/";
    EXPECT_EQ(mp::find_kind(folder, "Textures"), folder + "TEXTURES");
    // With both spellings present, the exact one wins over the other.
    fs::create_directories(root / "Textures");
    EXPECT_EQ(mp::find_kind(folder, "Textures"), folder + "Textures");
    fs::remove_all(root / "Textures");
    fs::remove_all(root / "TEXTURES");
    // The result carries the spelling found on disk, not the one asked for, so the path can be
    // opened as it stands.
    fs::create_directories(root / "textures");
    EXPECT_EQ(mp::find_kind(folder, "Textures"), folder + "textures");
    // A file of the kind's name is not a folder.
    make_file(root / "Music");
    EXPECT_EQ(mp::find_kind(folder, "Music"), "");
    // A pack folder that does not exist gives the same empty string as a kind that is not there.
    EXPECT_EQ(mp::find_kind(dir.folder() + "missing/", "Music"), "");
}

TEST(KindFolderTest, ScanKindsJudgesContent) {
    TempDir dir("mod_packs_scan_kinds");
    fs::path const root = dir.path() / "pack";
    // Nothing in Music counts as content: a readme, a hidden file, and a wav that lies one level
    // too deep. Its flag must stay false.
    make_file(root / "Music" / "README.txt");
    make_file(root / "Music" / ".hidden");
    fs::create_directories(root / "Music" / "sub");
    make_file(root / "Music" / "sub" / "01.wav");
    // The readme is passed over whatever its case, so it is pad.png alone that sets the Touch
    // flag, and the lower-case folder name is accepted too.
    make_file(root / "touch" / "readme.TXT");
    make_file(root / "touch" / "pad.png");
    // A symbolic link counts by its target: one to a file, one to a folder.
    make_file(dir.path() / "outside" / "a.ips");
    fs::create_directories(root / "Patches");
    fs::create_symlink(dir.path() / "outside" / "a.ips", root / "Patches" / "linked.ips");
    fs::create_directories(root / "Samples");
    // A link to a folder is treated as a folder, so Samples has no file of its own and stays
    // false. On the next line the kind folder itself is the link, and the a.ips behind it makes
    // Characters count.
    fs::create_directory_symlink(dir.path() / "outside", root / "Samples" / "folder");
    fs::create_directory_symlink(dir.path() / "outside", root / "Characters");

    mp::Pack pack;
    pack.path = root.string() + "/";
    mp::scan_kinds(pack);
    // In order: Textures, Characters, Music, Patches, Touch, Samples.
    std::array<bool, 6> const expected = {false, true, false, true, true, false};
    EXPECT_EQ(pack.kinds, expected);
}

// The pack list runs from highest to lowest priority, with the loose files on top, and folders()
// returns it reversed. For loose, A, B the result is B, A, loose, so a caller that lets later
// folders override earlier ones ends with the loose files.
TEST(KindFolderTest, FoldersLowestPriorityFirst) {
    TempDir dir("mod_packs_folders");
    std::vector<mp::Pack> packs;
    mp::Pack loose = loose_pack();
    loose.path = dir.folder();
    packs.push_back(loose);
    for (char const* name : {"A", "B"}) {
        mp::Pack pack = real_pack(name);
        pack.path = dir.folder() + name + "/";
        packs.push_back(pack);
    }
    // The built-in is enabled in this record but has an empty path, so it must add no folder to
    // the result.
    mp::Pack builtin = mp::builtins()[0];
    packs.push_back(builtin);
    make_file(dir.path() / "Textures" / "t.png");
    make_file(dir.path() / "A" / "textures" / "t.png");
    make_file(dir.path() / "B" / "Textures" / "t.png");
    for (mp::Pack& pack : packs) mp::scan_kinds(pack);
    EXPECT_EQ(mp::folders(packs, "Textures"),
              (std::vector<std::string>{dir.folder() + "B/Textures", dir.folder() + "A/textures",
                                        dir.folder() + "Textures"}));
    packs[1].enabled = false;
    EXPECT_EQ(mp::folders(packs, "Textures"),
              (std::vector<std::string>{dir.folder() + "B/Textures", dir.folder() + "Textures"}));
    // B's flag from the earlier scan is still set, so this shows that folders() looks on disk
    // again and leaves out a folder that has since gone.
    fs::remove_all(dir.path() / "B" / "Textures");
    EXPECT_EQ(mp::folders(packs, "Textures"),
              (std::vector<std::string>{dir.folder() + "Textures"}));
    EXPECT_TRUE(mp::folders(packs, "Music").empty());
}

// ---- discovery ----

TEST(DiscoverTest, Cases) {
    struct Case {
        char const* name;
        std::vector<std::string> files;    // relative paths of files to make
        std::vector<std::string> folders;  // relative paths of empty folders
        std::vector<std::string> expected;
        // The warnings are sorted before the comparison, so each row must list them in byte order.
        std::vector<std::string> warnings;
    };
    // Names sort by byte, so capitals come before small letters: "Zeta" precedes "beta", and "Mod"
    // precedes "Mod2". A kind folder directly under the root belongs to the loose files and is not
    // taken for a pack. Samples alone is not enough to list the loose files, but a file in Touch
    // is.
    Case const cases[] = {
        {"hidden and kind folders skipped, byte order",
         {"beta/mod.ini", "Alpha/mod.ini", ".hidden/mod.ini", "Zeta/mod.ini"},
         {"textures"},
         {"Alpha", "Zeta", "beta"},
         {}},
        {"a prefix first, capitals first",
         {"alpha/mod.ini", "Zeta/mod.ini", "Mod2/mod.ini", "Mod/mod.ini"},
         {},
         {"Mod", "Mod2", "Zeta", "alpha"},
         {}},
        {"drum samples alone do not list the loose files",
         {"Samples/01.wav", "P/mod.ini"},
         {},
         {"P"},
         {}},
        {"loose touch files list the loose files first",
         {"Samples/01.wav", "Touch/pad.png", "P/mod.ini"},
         {},
         {"<loose>", "P"},
         {}},
        {"an empty kind folder makes a pack", {}, {"OnlyMusic/Music"}, {"OnlyMusic"}, {}},
        {"neither mod.ini nor a kind folder",
         {"Stuff/notes.txt"},
         {},
         {},
         {"Stuff: not a mod pack (no mod.ini, and none of Textures, Characters, Music, Patches "
          "or Touch in it)"}},
        {"names the settings lists cannot hold",
         {"A,B/mod.ini", "Line\nFeed/mod.ini", "Tab\tbed/mod.ini", "Good/mod.ini"},
         {},
         {"Good"},
         {"A,B: a pack folder's name cannot hold a comma or a control character",
          "Line?Feed: a pack folder's name cannot hold a comma or a control character",
          "Tab?bed: a pack folder's name cannot hold a comma or a control character"}},
        {"outdated packs are listed with a warning",
         {"MyPack/mod.ini"},
         {},
         {"MyPack"},
         {"MyPack: made for version 99.0 or later (this is 0.15.26); it may not work"}},
    };
    int index = 0;
    for (Case const& c : cases) {
        // The running index gives each case a scratch folder name of its own, so files from one
        // row cannot show up in the next.
        TempDir temp("mod_packs_discover_" + std::to_string(index++));
        fs::path const root = temp.path() / "Mods";
        fs::create_directories(root);
        for (std::string const& file : c.files) {
            // The row is recognised by the word "outdated" in its name, so renaming it would drop
            // the requires line and its warning. The other rows get an empty mod.ini, which still
            // marks a pack and causes no warning.
            std::string const body = std::string(c.name).find("outdated") != std::string::npos
                                         ? "requires = 99.0\n"
                                         : "";
            make_file(root / file, body);
        }
        for (std::string const& folder : c.folders) fs::create_directories(root / folder);
        std::vector<std::string> warnings;
        std::vector<mp::Pack> const packs = mp::discover(root.string(), kVersion, &warnings);
        EXPECT_EQ(folder_names(packs), c.expected) << c.name;
        std::sort(warnings.begin(), warnings.end());
        EXPECT_EQ(warnings, c.warnings) << c.name;
        for (mp::Pack const& pack : packs) {
            EXPECT_TRUE(pack.enabled) << c.name;
            // An assertion that stops the test, since calling back() on an empty string is
            // undefined.
            ASSERT_FALSE(pack.path.empty());
            EXPECT_EQ(pack.path.back(), '/') << c.name;
        }
        EXPECT_EQ(folder_names(mp::discover(root.string(), kVersion, nullptr)), c.expected)
            << c.name;
    }
}

// A folder name and a min_version that a warning echoes are made safe to log
// like an unknown key.
TEST(DiscoverTest, EchoedNamesAndVersionsAreMadeSafe) {
    TempDir temp("mod_packs_discover_echo");
    fs::path const root = temp.path() / "Mods";
    // The name has 74 bytes: three letters, one byte that is not valid UTF-8, and 70 n's. The echo
    // is cut at 64, which leaves "Bad?" and 60 n's before the dots.
    std::string const folder = "Bad\xFF" + std::string(70, 'n');
    // The version still compares as 99.0 because reading stops at the escape character, so the
    // pack counts as outdated and the raw value gets echoed.
    make_file(root / folder / "mod.ini", "requires = 99.0\x1b[31m\nshade = x\n");
    std::vector<std::string> warnings;
    std::vector<mp::Pack> const packs = mp::discover(root.string(), kVersion, &warnings);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].folder, folder);  // the pack itself keeps its name
    std::string const shown = "Bad?" + std::string(60, 'n') + "...";
    std::vector<std::string> const expected = {
        shown + "/mod.ini:2: unknown key 'shade'",
        shown + ": made for version 99.0?[31m or later (this is 0.15.26); it may not work",
    };
    // Not sorted here: the warnings from reading mod.ini come before the one about the version.
    EXPECT_EQ(warnings, expected);
}

TEST(DiscoverTest, PackRecordsAreFilled) {
    ModsDir dir("mod_packs_discover_records");
    // 0.15 is not above 0.15.26, so this pack must not be marked outdated.
    make_file(dir.path() / "Named" / "mod.ini", "name = Shown Name\nrequires = 0.15\n");
    make_file(dir.path() / "Named" / "music" / "05.wav");
    make_file(dir.path() / "Bare" / "Patches" / "x.ips");
    make_file(dir.path() / "Old" / "mod.ini", "requires = 99.0\n");
    // An empty kind folder is enough to be listed as a pack, yet it sets no flag, because
    // scan_kinds asks for content.
    fs::create_directories(dir.path() / "Empty" / "Music");
    make_file(dir.path() / "Textures" / "t.png");
    std::vector<mp::Pack> const packs = mp::discover(dir.folder(), kVersion, nullptr);
    ASSERT_EQ(folder_names(packs),
              (std::vector<std::string>{"<loose>", "Bare", "Empty", "Named", "Old"}));

    mp::Pack const& loose = packs[0];
    EXPECT_EQ(loose.path, dir.folder());
    EXPECT_EQ(loose.folder, "");
    EXPECT_TRUE(loose.has("Textures"));
    EXPECT_FALSE(loose.has_info);
    EXPECT_EQ(loose.title(), "Loose files");

    mp::Pack const& bare = packs[1];
    EXPECT_EQ(bare.path, dir.folder() + "Bare/");
    EXPECT_FALSE(bare.has_info);
    // Without a name from mod.ini, info.name holds the folder's name. The same goes for Old below,
    // whose mod.ini has no name line.
    EXPECT_EQ(bare.info.name, "Bare");
    EXPECT_TRUE(bare.has("Patches"));

    mp::Pack const& empty = packs[2];
    EXPECT_EQ(empty.kinds, (std::array<bool, 6>{}));

    mp::Pack const& named = packs[3];
    EXPECT_TRUE(named.has_info);
    EXPECT_EQ(named.info.name, "Shown Name");
    EXPECT_TRUE(named.has("Music"));
    EXPECT_FALSE(named.outdated);

    EXPECT_TRUE(packs[4].outdated);
    EXPECT_EQ(packs[4].info.name, "Old");
}

TEST(DiscoverTest, RootWithoutSlashAndMissingRoot) {
    ModsDir dir("mod_packs_discover_root");
    make_file(dir.path() / "P" / "mod.ini");
    std::string root = dir.path().string();
    // Guards the premise of the test: the root is given without a slash, and discover must add one
    // before joining the pack's name.
    ASSERT_NE(root.back(), '/');
    std::vector<mp::Pack> const packs = mp::discover(root, kVersion, nullptr);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].path, root + "/P/");
    std::vector<std::string> warnings;
    EXPECT_TRUE(mp::discover(root + "/absent", kVersion, &warnings).empty());
    // A file where the folder should be cannot be listed.
    make_file(dir.path() / "file");
    EXPECT_TRUE(mp::discover(root + "/file", kVersion, &warnings).empty());
    // Both calls share this vector, so neither an absent root nor a plain file in its place may
    // warn.
    EXPECT_TRUE(warnings.empty());
}

TEST(DiscoverTest, OversizedModIniIsNotRead) {
    ModsDir dir("mod_packs_discover_big");
    std::string big = "name = Big Pack\n";
    // One byte over the limit. The padding starts on a new line and reads as a comment, so only
    // the size can be the reason for the name not being taken.
    big.resize(static_cast<std::size_t>(mp::kMaxInfoBytes) + 1, '#');
    make_file(dir.path() / "Big" / "mod.ini", big);
    std::string fits = "name = Fits\n";
    // Exactly at the limit, which is still read. The spaces form a blank line that causes no
    // warning.
    fits.resize(static_cast<std::size_t>(mp::kMaxInfoBytes), ' ');
    make_file(dir.path() / "Fits" / "mod.ini", fits);
    std::vector<std::string> warnings;
    std::vector<mp::Pack> const packs = mp::discover(dir.folder(), kVersion, &warnings);
    ASSERT_EQ(packs.size(), 2u);
    // The file's presence sets has_info even when its content is not read, and the name falls back
    // to the folder, "Big" rather than "Big Pack".
    EXPECT_TRUE(packs[0].has_info);
    EXPECT_EQ(packs[0].info.name, "Big");
    EXPECT_EQ(packs[1].info.name, "Fits");
    EXPECT_EQ(warnings, (std::vector<std::string>{"Big/mod.ini: larger than 1 MiB, not read"}));
}

// Read in a child with an unprivileged user's file access, so that mode 000
// stops the read whoever runs the test.
TEST(DiscoverTest, UnreadableModIniKeepsHasInfo) {
    ModsDir dir("mod_packs_discover_unreadable");
    make_file(dir.path() / "Locked" / "mod.ini", "name = Secret\n");
    fs::permissions(dir.path() / "Locked" / "mod.ini", fs::perms::none);
    // The checks are returned as numbers because a failed expectation inside a child process would
    // not reach the test's own result. Access is given up in the child only, so the parent keeps
    // its own.
    int const status = quarvel::testing::run_in_child([&] {
        quarvel::testing::lose_file_access();
        std::vector<mp::Pack> const packs = mp::discover(dir.folder(), kVersion, nullptr);
        if (packs.size() != 1u) return 1;
        if (!packs[0].has_info) return 2;
        return packs[0].info.name == "Locked" ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: not one pack, 2: no info, 3: the name was read";
}

// A folder called mod.ini does not mark a pack. With no kind folder either, Odd is left out with
// one warning.
TEST(DiscoverTest, ModIniThatIsNotAFile) {
    ModsDir dir("mod_packs_discover_ini_folder");
    fs::create_directories(dir.path() / "Odd" / "mod.ini");
    std::vector<std::string> warnings;
    EXPECT_TRUE(mp::discover(dir.folder(), kVersion, &warnings).empty());
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(BuiltinTest, WithBuiltins) {
    mp::Order order;
    std::vector<mp::Pack> const alone = mp::with_builtins({}, order);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].folder, "sorvane_forms");
    EXPECT_EQ(alone[0].info.name, "Sorvane Forms");
    EXPECT_TRUE(alone[0].builtin);
    EXPECT_TRUE(alone[0].has_info);
    // The state comes from the order's builtin_on set, which is empty here, and not from the
    // record in builtins(), which is enabled as the last check shows.
    EXPECT_FALSE(alone[0].enabled);
    EXPECT_FALSE(alone[0].loose);
    // With no path and no kinds, a built-in has nothing on disk for the folder searches to find.
    EXPECT_TRUE(alone[0].path.empty());
    EXPECT_EQ(alone[0].kinds, (std::array<bool, 6>{}));
    EXPECT_NE(alone[0].info.description.find("Forms, invincible"), std::string::npos);
    EXPECT_NE(alone[0].info.description.find(".\nAwards"), std::string::npos);

    order.builtin_on.insert("sorvane_forms");
    std::vector<mp::Pack> const after = mp::with_builtins({real_pack("A")}, order);
    EXPECT_EQ(folder_names(after), (std::vector<std::string>{"A", "sorvane_forms"}));
    EXPECT_TRUE(after[1].enabled);
    EXPECT_TRUE(mp::builtins()[0].enabled);
}

// ---- order and enabling ----

TEST(OrderTest, ArrangeAndRemember) {
    std::vector<mp::Pack> const discovered = {loose_pack(), real_pack("A"), real_pack("B"),
                                              real_pack("C")};
    mp::Order order;
    // C is listed twice but appears once, and X names no discovered pack and is skipped. B is not
    // listed, so it follows the listed ones, and the loose files stay first whatever the order
    // says.
    order.order = {"C", "X", "A", "C"};
    order.disabled = {"B"};
    order.loose_files = false;
    std::vector<mp::Pack> const packs = mp::arrange(discovered, order);
    EXPECT_EQ(folder_names(packs), (std::vector<std::string>{"<loose>", "C", "A", "B"}));
    EXPECT_FALSE(packs[0].enabled);
    EXPECT_TRUE(packs[1].enabled);
    EXPECT_TRUE(packs[2].enabled);
    EXPECT_FALSE(packs[3].enabled);
    // remember() rewrites the order from the list shown, leaving out the loose files and the
    // built-in. Names without a pack, here X, move to the end instead of being lost, so the entry
    // is still there if that pack returns.
    mp::remember(order, mp::with_builtins(packs, order));
    EXPECT_EQ(order.order, (std::vector<std::string>{"C", "A", "B", "X"}));
}

TEST(OrderTest, ArrangeWithEmptyOrderKeepsDiscoveryOrder) {
    std::vector<mp::Pack> const discovered = {real_pack("A"), real_pack("B")};
    std::vector<mp::Pack> const packs = mp::arrange(discovered, mp::Order{});
    EXPECT_EQ(folder_names(packs), (std::vector<std::string>{"A", "B"}));
}

TEST(OrderTest, MoveCases) {
    struct {
        char const* name;
        // A position in the full list: 0 is the loose files, 1 and 2 are A and B, 3 is the
        // built-in. Only real packs move, by one step, and only past another real pack.
        std::uint64_t index;
        int step;
        bool allowed;
        std::vector<std::string> after;
    } const cases[] = {
        {"up past the loose files", 1, -1, false, {"<loose>", "A", "B", "sorvane_forms"}},
        {"down past a built-in", 2, 1, false, {"<loose>", "A", "B", "sorvane_forms"}},
        {"the loose files themselves", 0, 1, false, {"<loose>", "A", "B", "sorvane_forms"}},
        {"a built-in itself", 3, -1, false, {"<loose>", "A", "B", "sorvane_forms"}},
        {"step of two", 1, 2, false, {"<loose>", "A", "B", "sorvane_forms"}},
        {"index past the end", 4, -1, false, {"<loose>", "A", "B", "sorvane_forms"}},
        {"down", 1, 1, true, {"<loose>", "B", "A", "sorvane_forms"}},
        {"up", 2, -1, true, {"<loose>", "B", "A", "sorvane_forms"}},
    };
    for (auto const& c : cases) {
        std::vector<mp::Pack> packs =
            mp::with_builtins({loose_pack(), real_pack("A"), real_pack("B")}, mp::Order{});
        mp::Order order;
        order.order = {"A", "B", "Gone"};
        // A refused move must leave the saved order as it was, just like the list. An allowed one
        // saves the new sequence and keeps "Gone" behind it.
        mp::Order const before = order;
        EXPECT_EQ(mp::move(order, packs, c.index, c.step), c.allowed) << c.name;
        EXPECT_EQ(folder_names(packs), c.after) << c.name;
        if (c.allowed) {
            EXPECT_EQ(order.order, (std::vector<std::string>{"B", "A", "Gone"})) << c.name;
        } else {
            EXPECT_EQ(order, before) << c.name;
        }
    }
    // At the ends of a list of real packs only.
    std::vector<mp::Pack> packs = {real_pack("A"), real_pack("B")};
    mp::Order order;
    // The index is unsigned, so a step up from 0 has to be refused before it can wrap round to a
    // huge position.
    EXPECT_FALSE(mp::move(order, packs, 0, -1));
    EXPECT_FALSE(mp::move(order, packs, 1, 1));
    EXPECT_TRUE(order.order.empty());
}

TEST(OrderTest, SetEnabled) {
    std::vector<mp::Pack> packs =
        mp::with_builtins({loose_pack(), real_pack("A"), real_pack("B")}, mp::Order{});
    mp::Order order;
    // Deliberately differs from the list's A, B, so the checks below can tell whether a call
    // rewrote the order.
    order.order = {"B", "A"};

    mp::set_enabled(order, packs, 3, true);
    EXPECT_TRUE(packs[3].enabled);
    EXPECT_EQ(order.builtin_on, (std::set<std::string>{"sorvane_forms"}));
    // Switching a built-in touches builtin_on alone; the order is not rewritten.
    EXPECT_EQ(order.order, (std::vector<std::string>{"B", "A"}));
    mp::set_enabled(order, packs, 3, false);
    EXPECT_FALSE(packs[3].enabled);
    EXPECT_TRUE(order.builtin_on.empty());
    EXPECT_EQ(order.order, (std::vector<std::string>{"B", "A"}));

    mp::set_enabled(order, packs, 2, false);
    EXPECT_FALSE(packs[2].enabled);
    EXPECT_EQ(order.disabled, (std::set<std::string>{"B"}));
    // Switching a real pack also saves the sequence now shown, so B, A becomes A, B.
    EXPECT_EQ(order.order, (std::vector<std::string>{"A", "B"}));
    mp::set_enabled(order, packs, 2, true);
    EXPECT_TRUE(order.disabled.empty());

    // The loose files have a flag of their own and never enter the disabled set, since they have
    // no folder name to list.
    mp::set_enabled(order, packs, 0, false);
    EXPECT_FALSE(packs[0].enabled);
    EXPECT_FALSE(order.loose_files);
    EXPECT_TRUE(order.disabled.empty());

    mp::Order const before = order;
    // The list has four entries, so index 4 is one past the end and the call must change nothing.
    mp::set_enabled(order, packs, 4, false);
    EXPECT_EQ(order, before);
}

TEST(OrderTest, SurvivesTheSettingsFile) {
    TempDir dir("mod_packs_order_settings");
    quarvel::Config config;
    // One name holds a space and the names mix cases, which must come back exactly. The disabled
    // set also holds a name absent from the order, and it must survive as well.
    config.mods_order.order = {"Zeta Pack", "alpha", "Mod2"};
    config.mods_order.disabled = {"alpha", "Gone"};
    config.mods_order.loose_files = false;
    config.mods_order.builtin_on = {"sorvane_forms"};
    std::string const path = dir.folder() + "settings.ini";
    ASSERT_TRUE(config.save(path));
    quarvel::Config loaded;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.mods_order, config.mods_order);
}

// ---- patches ----

TEST(PatchFilesTest, OneFolder) {
    TempDir dir("mod_packs_patch_folder");
    fs::path const folder = dir.path() / "Patches";
    make_file(folder / "b.ips");
    // The extension matches in either case, and the byte order puts the capital A before b.
    make_file(folder / "A.BPS");
    make_file(folder / "c.txt");
    // A name that is nothing but ".ips" has no extension as std::filesystem sees it, so it is not
    // a patch. The folder d.ips below is refused for not being a file.
    make_file(folder / ".ips");
    make_file(folder / "noext");
    fs::create_directories(folder / "d.ips");
    std::string const base = folder.string() + "/";
    EXPECT_EQ(mp::patch_files(folder.string()),
              (std::vector<std::string>{base + "A.BPS", base + "b.ips"}));
    EXPECT_TRUE(mp::patch_files(dir.folder() + "missing").empty());
}

TEST(PatchFilesTest, PackList) {
    ModsDir dir("mod_packs_patch_packs");
    make_file(dir.path() / "P1" / "Patches" / "one.ips");
    make_file(dir.path() / "P2" / "patches" / "two.bps");
    make_file(dir.path() / "P2" / "patches" / "three.ips");
    make_file(dir.path() / "Off" / "Patches" / "off.ips");
    make_file(dir.path() / "Patches" / "loose.ips");
    mp::Order order;
    order.order = {"P1", "Off", "P2"};
    order.disabled = {"Off"};
    // Runs the whole chain: discover finds the packs, arrange sorts and switches them by the saved
    // order, and with_builtins adds the built-in at the end.
    std::vector<mp::Pack> const packs =
        mp::with_builtins(mp::arrange(mp::discover(dir.folder(), kVersion, nullptr), order), order);
    ASSERT_EQ(folder_names(packs),
              (std::vector<std::string>{"<loose>", "P1", "Off", "P2", "sorvane_forms"}));
    std::string const root = dir.folder();
    // Packs come lowest priority first, so P2 precedes P1 and the loose files end the list, while
    // files within one pack are in byte order. Off is disabled and adds nothing.
    EXPECT_EQ(mp::patch_files(packs),
              (std::vector<std::string>{root + "P2/patches/three.ips", root + "P2/patches/two.bps",
                                        root + "P1/Patches/one.ips", root + "Patches/loose.ips"}));
    // The type is spelled out because patch_files takes either a folder name or a pack list, and
    // bare braces would not say which.
    EXPECT_TRUE(mp::patch_files(std::vector<mp::Pack>{}).empty());
}

}  // namespace
