/*
 * Turns the mods folder into live replacements in two stages. At start-up apply_rom_patches scans
 * the packs, records a signature of the patch and stats files and edits the ROM image in memory.
 * load_mods then builds the music, sample, touch, tile, sprite and colour objects and keeps them
 * in App, sharing several with the machine. The loaders take their folders from app.packs, so
 * scan_packs has to run before them. mods_pass keeps the machine pointed at App's tile, palette
 * and sprite objects and writes dumps, while later signatures are compared with the start-up one
 * to tell when a restart is needed.
 */
#include "frontend/mods_glue.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/portal_ring.h"
#include "frontend/stage_glue.h"
#include "runtime/build_config.h"
#include "runtime/character_mods.h"
#include "runtime/file_io.h"
#include "runtime/game_font.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/mod_packs.h"
#include "runtime/save_state.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_sheet.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"

namespace quarvel {

namespace {

namespace fs = std::filesystem;

// Like the Characters, Patches and Touch texts, this is written only where no README exists, so a
// change here does not reach folders that already have one.
constexpr char kModsReadme[] =
    "Mods for Tarrows' Quarvel Recompiled (docs/MOD_PACKS in the source).\n"
    "\n"
    "Mod packs: one folder per mod, with a mod.ini and the folders below inside it:\n"
    "  Mods/MyMod/mod.ini         name = My Mod / author = Me / version = 1.0\n"
    "  Mods/MyMod/Textures/...    Mods/MyMod/Music/...    Mods/MyMod/Patches/...\n"
    "OPTIONS > EXTRAS > MODS turns packs on and off and sets their order: where two\n"
    "replace the same thing, the higher one wins. Graphics, music and touch images\n"
    "change at once; patches and character stats when the game is started again.\n"
    "\n"
    "Loose files: the folders here (Textures, Characters, Music, Patches, Touch) are\n"
    "used too, above every pack, for your own changes. Each has a README.\n";

constexpr char kCharactersReadme[] =
    "Character mods. One file per character, named torrin.ini, tarrows.ini,\n"
    "zellet.ini, gorrum.ini, pilkat.ini, drumlo.ini or nyxel.ini, with any of:\n"
    "\n"
    "[Palette]      the character's 18 colours, by pixel value (1 to 18):\n"
    "1 = #RRGGBB    rounded to the 32X's 32 levels per component, or a 32X\n"
    "               colour as stored (0x0000-0x7FFF, blue-green-red, 5 bits each).\n"
    "[Cycle]        Nyxel only: his 16 shimmer sets, five colours each\n"
    "0 = #RRGGBB #RRGGBB #RRGGBB #RRGGBB #RRGGBB   (for pixels 2 to 6)\n"
    "[Stats]        how the character moves, in the game's own units:\n"
    "acceleration = 0x0C   speed_cap, deceleration, gravity, jump, jump_release,\n"
    "               roll_friction, spin_dash_min/max/step, glide_speed, glide_fall_speed,\n"
    "               air_dash_speed, ... (see docs/CHARACTER_MODS)\n"
    "\n"
    "Colours change only the picture. Stats change how the game plays and take\n"
    "effect the next time the game is started. Lines starting with ; are comments.\n"
    "New looks for the sprites themselves go in Mods/Textures.\n";

// Ends in a comma because patches_readme_text continues the sentence with the supported ROM's
// SHA-1 before it adds the tail.
constexpr char kPatchesReadmeHead[] =
    "ROM patches. Put .ips or .bps files here; they are applied in name order\n"
    "to the ROM in memory when the game starts (your ROM file is not changed).\n"
    "Patches must be made for Tarrows' Quarvel (Japan, USA),\n";

constexpr char kPatchesReadmeTail[] =
    "Graphics, palettes and other data are fine. A patch that changes the game's\n"
    "code works too, but that code then runs in the slower interpreter.\n"
    "Mod packs' Patches folders are applied before these, the lowest pack in\n"
    "OPTIONS > EXTRAS > MODS first (docs/MOD_PACKS).\n";

// The names listed here must match kTouchNames below, which is what the loader searches for.
constexpr char kTouchReadme[] =
    "Touch control images. Put BMP files here (32-bit keeps transparency):\n"
    "  dpad.bmp a.bmp b.bmp c.bmp x.bmp y.bmp z.bmp start.bmp\n"
    "  stick.bmp and knob.bmp for the joystick (OPTIONS > INPUT > TOUCH STICK).\n"
    "  ff.bmp for fast-forward (OPTIONS > INPUT > TOUCH FAST FORWARD).\n"
    "  rew.bmp for rewind (OPTIONS > INPUT > TOUCH REWIND).\n"
    "  menu.bmp for the menu button.\n"
    "  button.bmp is used for any face button without its own file.\n"
    "  <name>_pressed.bmp is drawn while that button is held.\n"
    "Each image is stretched to the button's square; a missing one is drawn as before.\n";

// textures_readme_is_old recognises this text by its opening "Graphics replacements." and by
// "mdsprite_" further down. If either goes, update that check too: without "mdsprite_" the current
// text would count as old and be rewritten at every load.
constexpr char kTexturesReadme[] =
    "Graphics replacements. Turn on OPTIONS > EXTRAS > DUMP GRAPHICS and play: each\n"
    "graphic the game draws is saved once to the Dump folder. Edit one in an editor\n"
    "that keeps it palette-indexed (the colours are the game's palette, index 0 is\n"
    "transparent) and put it in this folder under the same name. It is drawn instead\n"
    "of the original wherever the game uses it.\n"
    "\n"
    "md_<hash>.png: Mega Drive tiles (backgrounds, level art). Keep them 8x8.\n"
    "mdtext_<name>.txt with mdtext_<name>.png: Mega Drive text by tile sequence\n"
    "(menus written with letter tiles). The dump lists the runs of tiles on screen\n"
    "in Dump/Text, with a numbered picture; copy a run's \"plane\" and \"row\" lines\n"
    "into the .txt and draw the .png, 8 pixels high per row (docs/TEXTURE_MODS).\n"
    "mdsprite_<name>.txt with mdsprite_<name>.png: the same for text drawn with\n"
    "Mega Drive sprites (the menu banners' letters): Dump/Text/sprites_<n>.txt\n"
    "lists the sprites on screen in groups; copy a group's \"sprite\" lines.\n"
    "32x_<bank>_<frame>.png, 32x_<hash>.png: 32X sprites (characters, the HUD,\n"
    "objects, the title). The image's top-left corner stays where the original's\n"
    "was; another size is drawn at its own size from there. The colour offsets the\n"
    "game gives the characters still apply, so keep to the indices the dump uses.\n"
    "\n"
    "32x_<bank>.png with 32x_<bank>.txt: every frame of a bank in one sheet.\n"
    "OPTIONS > EXTRAS > EXPORT SPRITES writes the characters' sheets to the Sheets\n"
    "folder; copy a sheet and its .txt here to use it. A frame's own file wins.\n"
    "\n"
    "A mod pack keeps the same files in its own Textures folder, Mods/<pack>/\n"
    "Textures (see Mods/README.txt). Files here win over every pack's.\n";

// In the order the touch controls look them up.
constexpr std::array<char const*, 14> kTouchNames = {
    "dpad", "stick", "knob", "a", "b", "c", "x", "y", "z", "start", "ff", "rew", "menu", "button"};

// The largest preview side taken; a larger picture is refused.
constexpr int kMaxPreviewSide = 4096;

// A preview's size is judged by its header, so a larger picture is refused
// before it is decoded. The refusal has no sentence of its own: the log line
// names the pack and the file, as for any preview of the wrong size.
bool preview_header_fits(PngHeader const& header, std::string*) {
    // With both sides in range a picture has at most 4096 x 4096 pixels, 64 MiB at four bytes
    // each, and the row length of 4 * width that mod_preview computes stays within 16384.
    return header.width >= 1 && header.width <= kMaxPreviewSide && header.height >= 1 &&
           header.height <= kMaxPreviewSide;
}

// Going through u8string makes the path read the bytes as UTF-8; a plain string would be taken in
// the platform's narrow encoding, which on Windows need not be UTF-8.
fs::path to_path(std::string const& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Looks at the name itself and not at what a link points to, so a dangling link counts as existing
// and write_if_missing leaves it in place.
bool file_exists(std::string const& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(to_path(path), ec));
}

// Missing parents are made too, so Mods/Textures can be asked for before Mods exists. A folder
// that is already there is no error.
void make_folder(std::string const& path) {
    std::error_code ignored;  // what then cannot be written is passed over as well
    fs::create_directories(to_path(path), ignored);
}

// The lines end as the platform's text files end them. Through a temporary
// renamed over the name, so a link a mod pack placed there is replaced, never
// written through, and a cut-off write leaves no torn text.
void write_text(std::string const& path, std::string const& text) {
#if defined(_WIN32)
    // "a\nb" becomes "a\r\nb". The text must come with bare line feeds, since an existing "\r\n"
    // would turn into "\r\r\n".
    std::string lines;
    for (char const c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
#else
    // A reference under the same name lets the write below serve both branches without copying the
    // text.
    std::string const& lines = text;
#endif
    // A README that could not be written is no loss.
    (void)replace_file(path, lines.data(), lines.size(), kOwnFileRules);
}

void write_if_missing(std::string const& path, std::string const& text) {
    if (!file_exists(path)) write_text(path, text);
}

// Closes the file however the reading ends.
struct TextFile {
    // Null when no stream could be made from the descriptor; there is then nothing for the
    // destructor to close.
    std::FILE* file = nullptr;
    ~TextFile() {
        if (file != nullptr) (void)std::fclose(file);  // only read
    }
};

// Whether an existing Textures README is one of the program's older texts:
// its first line (at most 63 characters) marks the text, and the current
// text's later reads of at most 255 characters each must name "mdsprite_".
// Only a regular file is opened, so a FIFO in its place cannot hold the
// start; one that cannot be read, or is larger than any text, is left alone.
bool textures_readme_is_old(std::string const& path) {
    OpenedFile opened;
    if (!open_regular_file(path, kMaxTextFileBytes, opened).ok()) return false;
    TextFile text{::fdopen(opened.fd, "r")};
    if (text.file == nullptr) return false;
    // Given up only after fdopen has succeeded: before that the descriptor still belongs to
    // `opened`, and afterwards it must not have two owners.
    opened.fd = -1;  // the stream closes it now
    // fgets stores up to 63 characters and a terminator. The current first line has 78, so this
    // read stops after "DUMP GRAPHICS" and the loop below picks up the rest. An empty file gives
    // null and is left alone.
    char first[64];
    if (std::fgets(first, sizeof first, text.file) == nullptr) return false;
    std::string_view const line(first);
    if (line.starts_with("Mega Drive tile replacements:")) return true;
    // Any other opening is taken for the user's own text and kept.
    if (!line.starts_with("Graphics replacements.")) return false;
    // The text before sprite-text patterns were read lacks their file names.
    char piece[256];
    // The lines of the program's text are far shorter than 255 characters, so each arrives whole
    // and the marker cannot be split between two reads.
    while (std::fgets(piece, sizeof piece, text.file) != nullptr) {
        if (std::strstr(piece, "mdsprite_") != nullptr) return false;
    }
    // A read error can end the loop before the marker is reached, so only a clean end of file
    // proves that it is absent.
    return std::ferror(text.file) == 0;
}

// Keeps a user's own text; brings the program's older texts up to date.
void textures_readme(std::string const& path) {
    if (!file_exists(path)) {
        write_text(path, kTexturesReadme);
        return;
    }
    if (textures_readme_is_old(path)) write_text(path, kTexturesReadme);
}

// The text goes through "%s" so that a percent sign in a warning is printed and not taken for a
// format.
void log_warnings(char const* tag, std::vector<std::string> const& warnings) {
    for (auto const& w : warnings) log_msg(LogLevel::Warning, tag, "%s", w.c_str());
}

// Works for both preview caches whatever their key. The caches own their textures, so a pointer
// obtained earlier from mod_preview is dead after this call. Null entries are remembered failures
// and have nothing to destroy.
template <typename Key>
void destroy_previews(std::map<Key, App::Preview>& previews) {
    for (auto& [name, preview] : previews)
        if (preview.texture != nullptr) SDL_DestroyTexture(preview.texture);
    previews.clear();
}

// Rebuilds the whole set: the old textures are destroyed first, so pointers taken from
// touch_images before a load must not be used after it. In each pair, slot 0 is the normal image
// and slot 1 the pressed one.
void load_touch_images(App& app, std::string const& root) {
    for (auto& [name, pair] : app.touch_images)
        for (SDL_Texture* texture : pair)
            if (texture != nullptr) SDL_DestroyTexture(texture);
    app.touch_images.clear();
    std::vector<std::string> const touch = mod_packs::folders(app.packs, "Touch");
    make_folder(root + "Touch");
    write_if_missing(root + "Touch/README.txt", kTouchReadme);
    int count = 0;
    for (char const* name : kTouchNames) {
        for (int pressed = 0; pressed < 2; ++pressed) {
            // Highest priority first; a file that does not load lets a lower one's be used.
            for (std::size_t i = touch.size(); i-- > 0;) {
                // For "a" the two passes look for a.bmp and then a_pressed.bmp in each folder.
                std::string const path =
                    touch[i] + "/" + name + (pressed != 0 ? "_pressed" : "") + ".bmp";
                SDL_Surface* const surface = SDL_LoadBMP(path.c_str());
                if (surface == nullptr) continue;
                SDL_Texture* const texture =
                    app.renderer != nullptr ? SDL_CreateTextureFromSurface(app.renderer, surface)
                                            : nullptr;
                SDL_DestroySurface(surface);
                if (texture != nullptr) {
                    (void)SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
                    // The map is touched only once there is a texture, because operator[] would
                    // otherwise create an entry for a control that has no image.
                    app.touch_images[name][static_cast<std::size_t>(pressed)] = texture;
                    ++count;
                }
                // The first file that loads settles this image, even if no texture came of it;
                // lower folders are tried only when loading the file fails.
                break;
            }
        }
    }
    if (count != 0) {
        log_msg(LogLevel::Info, "touch", "%d touch control image(s) from %zu folder(s)", count,
                touch.size());
    }
}

// Publishes two objects with different lifetimes. The tile replacer is kept even when it replaces
// nothing, since it also collects tiles and text for the dumps. The sprite pack is kept only when
// it has content, so that its absence can let update_sprite_recorder drop the recorder.
void load_graphics(App& app, std::string const& root) {
    make_folder(root + "Textures");
    textures_readme(root + "Textures/README.txt");
    std::vector<std::string> const textures = mod_packs::folders(app.packs, "Textures");

    auto replacer = std::make_shared<TileReplacer>();
    std::vector<std::string> warnings;
    int count = load_tile_packs(*replacer, textures, &warnings);
    log_warnings("tiles", warnings);
    if (count != 0) {
        log_msg(LogLevel::Info, "tiles", "%d tile replacement(s) from %zu folder(s)", count,
                textures.size());
    }
    // The list is shared by the three readers; without clearing it the tile warnings would be
    // logged again under "text".
    warnings.clear();
    count = load_text_packs(*replacer, textures, &warnings);
    log_warnings("text", warnings);
    if (count != 0) {
        log_msg(LogLevel::Info, "text", "%d text pattern(s) from %zu folder(s)", count,
                textures.size());
    }
    replacer->dump = app.config.mods_dump_graphics;
    // Also the sign that a load has taken place: mods_pass writes no dumps while this is empty.
    app.texture_dir = root + "Textures";
    app.tile_replacer = replacer;
    // The machine shares the object with App, so it draws with the new replacements at once and
    // not only after the next mods_pass.
    if (app.machine) app.machine->vdp.tile_replacer = replacer;

    auto sprites = std::make_shared<SpritePack>();
    warnings.clear();
    count = load_sprite_packs(*sprites, textures, &warnings);
    log_warnings("sprites", warnings);
    if (count != 0) {
        log_msg(LogLevel::Info, "sprites", "%d sprite replacement(s) from %zu folder(s)", count,
                textures.size());
        app.sprite_pack = std::move(sprites);
    } else {
        // Clears the pack of an earlier load, which would otherwise stay in use after its files
        // were removed or turned off.
        app.sprite_pack = nullptr;
    }
}

}  // namespace

char const* mods_readme_text() { return kModsReadme; }
char const* characters_readme_text() { return kCharactersReadme; }
std::string patches_readme_text() {
    return std::string(kPatchesReadmeHead) + "SHA-1 " + build::kSupportedSha1 + ".\n" +
           kPatchesReadmeTail;
}
char const* touch_readme_text() { return kTouchReadme; }
char const* textures_readme_text() { return kTexturesReadme; }

bool mods_on(App const& app) { return app.autotest_frames == 0 || !app.mods_dir.empty(); }

// Callers append folder names directly, so "/data/mods" is returned as "/data/mods/" and gives
// "/data/mods/Textures". Only mods_dir is checked here; app.store.root must already end in a
// separator.
std::string mods_root(App const& app) {
    if (app.mods_dir.empty()) return app.store.root + "Mods/";
    std::string root = app.mods_dir;
    if (root.back() != '/' && root.back() != '\\') root += '/';
    return root;
}

void scan_packs(App& app) {
    std::vector<std::string> warnings;
    // A reference to the settings' own list, which is both input and output: arrange and
    // with_builtins read the earlier order, and only then does remember update it from the
    // resulting packs.
    mod_packs::Order& order = app.config.mods_order;
    std::vector<mod_packs::Pack> found =
        mod_packs::discover(mods_root(app), savestate::game_version(), &warnings);
    app.packs = mod_packs::with_builtins(mod_packs::arrange(std::move(found), order), order);
    log_warnings("mods", warnings);
    mod_packs::remember(order, app.packs);
    // The mod.ini texts are the user's: the log gets them made safe. Folder
    // names with control characters are refused by the scan already.
    for (auto const& pack : app.packs) {
        std::string const version = mod_packs::shown(pack.info.version);
        // The blank in "[on] " makes it as long as "[off]", so the titles line up. A pack with
        // version 1.0 logs as "[off] My Mod 1.0 (MyMod)"; without a version the blank before it
        // drops out too.
        log_msg(LogLevel::Info, "mods", "%s %s%s%s (%s)", pack.enabled ? "[on] " : "[off]",
                mod_packs::shown(pack.title()).c_str(), version.empty() ? "" : " ", version.c_str(),
                pack.loose ? "Mods/" : pack.folder.c_str());
    }
}

void load_mods(App& app, bool reload) {
    if (!app.machine) return;
    Machine& machine = *app.machine;
    std::string const root = mods_root(app);
    if (!reload && root == app.loaded_mods_root) return;
    // Set before the work starts, so a load in which some files fail is not repeated each time the
    // application returns to the foreground.
    app.loaded_mods_root = root;
    // Comes before the loaders because each of them takes its folders from app.packs.
    scan_packs(app);
    // The touch images are made again below.
    destroy_previews(app.pack_previews);

    // Taken before the object is replaced below, which would lose it. It is given back after
    // attach, and only on a reload, so music carries on through RELOAD MODS but not through a
    // change of folder.
    std::vector<std::uint8_t> const position = app.music_mods.save_position();
    std::int32_t const level = app.music_mods.level;  // the sound setting's, not a mod's
    app.music_mods = audio::MusicMods{};
    app.music_mods.level = level;
    make_folder(root + "Music");
    std::vector<std::string> const music = mod_packs::folders(app.packs, "Music");
    int count = 0;
    // Assigned and not summed: one object takes the folders in turn, and the log shows the number
    // returned by the last scan.
    for (auto const& folder : music) count = app.music_mods.scan(folder);
    if (!music.empty() && count != 0) {
        log_msg(LogLevel::Info, "music", "%d piece(s) of music replaced from %zu folder(s)", count,
                music.size());
    }
    app.music_mods.attach(machine);
    if (reload) app.music_mods.load_position(position);

    app.sample_mods = audio::SampleMods{};
    std::vector<std::string> const samples = mod_packs::folders(app.packs, "Samples");
    count = 0;
    for (auto const& folder : samples) count = app.sample_mods.scan(folder);
    if (!samples.empty() && count != 0) {
        log_msg(LogLevel::Info, "samples", "%d drum sample(s) replaced from %zu folder(s)", count,
                samples.size());
    }
    app.sample_mods.attach(machine);

    load_touch_images(app, root);
    load_graphics(app, root);
    // Must follow load_graphics, which has just set or cleared the sprite pack that the recorder
    // is given here.
    update_sprite_recorder(app);

    destroy_previews(app.card_previews);
    // Only the colours take effect here. Stats in the same files are applied by apply_rom_patches,
    // which a reload does not run.
    app.character_mods = read_character_mods(app);
    auto palettes = std::make_shared<CharacterPalettes>(machine.rom, app.character_mods);
    // Without any character colours both App and the machine get null, which also clears the
    // palettes of an earlier load.
    if (palettes->chars.empty()) palettes.reset();
    // App copies the pointer before the machine takes it by move; the other way round App would be
    // left with null, and the next mods_pass would take the palettes away from the machine.
    app.character_palettes = palettes;
    machine.palettes = std::move(palettes);
    if (app.character_palettes) {
        log_msg(LogLevel::Info, "characters", "character colours from %sCharacters", root.c_str());
    }
    log_msg(LogLevel::Info, "app", "mods folder: %s", root.c_str());
}

void update_sprite_recorder(App& app) {
    bool const dump = app.config.mods_dump_graphics;
    bool const glide = app.config.video_smooth_start;
    // Any one of the three uses needs the recorder, so the pack passed on may be null when only
    // dumping or the smooth start is on.
    if (app.sprite_pack || dump || glide) {
        // An existing recorder is kept, since this runs on every main-loop pass and a new one each
        // time would lose the sprites still waiting to be dumped.
        if (!app.sprite_recorder) app.sprite_recorder = std::make_shared<SpriteRecorder>();
        app.sprite_recorder->set_pack(app.sprite_pack);
        app.sprite_recorder->set_start_glide(glide);
        app.sprite_recorder->dump = dump;
    } else {
        app.sprite_recorder = nullptr;
    }
    // Comparing first means the shared pointer is assigned only on a change, which includes a
    // dropped recorder and a machine that does not have it yet.
    if (app.machine && app.machine->sprite_recorder != app.sprite_recorder)
        app.machine->sprite_recorder = app.sprite_recorder;
}

// Relies on app.packs being current and stores nothing in App: load_mods keeps the result for the
// colours, while apply_rom_patches uses it for the stat edits.
std::vector<CharacterMod> read_character_mods(App& app) {
    std::string const root = mods_root(app);
    make_folder(root + "Characters");
    write_if_missing(root + "Characters/README.txt", kCharactersReadme);
    std::vector<std::string> warnings;
    std::vector<CharacterMod> mods =
        load_character_mods(mod_packs::folders(app.packs, "Characters"), &warnings);
    log_warnings("characters", warnings);
    return mods;
}

SDL_Texture* mod_preview(App& app, mod_packs::Pack const& pack, float* width, float* height) {
    // These cases return without setting the sizes, so a caller may read them only when it gets a
    // texture. They are not cached either, so a picture asked for before there is a renderer can
    // still be made later.
    if (pack.loose || pack.info.preview.empty() || app.renderer == nullptr) return nullptr;
    auto const cached = app.pack_previews.find(pack.folder);
    // A cached failure returns null here, which keeps a menu that asks repeatedly from reading the
    // file and logging the warning each time.
    if (cached != app.pack_previews.end()) {
        if (width != nullptr) *width = static_cast<float>(cached->second.width);
        if (height != nullptr) *height = static_cast<float>(cached->second.height);
        return cached->second.texture;
    }
    std::string const& relative = pack.info.preview;
    // Only a path inside the pack's folder: no drive, no root, no step upwards.
    fs::path const preview_path = to_path(relative);
    // Both tests are needed on Windows, where "C:x.png" has a drive but no root directory and
    // "\x.png" has a root directory but no drive.
    bool inside = !preview_path.has_root_name() && !preview_path.has_root_directory();
    // Whole parts are compared, so "a..png" passes, while "art/../x.png" is refused even though it
    // would end up inside the folder.
    for (fs::path const& part : preview_path)
        if (part == "..") inside = false;

    App::Preview result;
    std::string error;
    // Tells whether the file was read, not whether a texture exists: if only the texture fails,
    // null is cached without the warning below.
    bool shown = false;
    if (inside) {
        PngImage image;
        // The two strings are joined as they are, so pack.path has to end in a separator.
        if (read_png(pack.path + relative, image, &error, preview_header_fits)) {
            shown = true;
            // The surface borrows the pixels and does not copy them, so `image` must outlive it.
            // The last argument is the row length in bytes: 1280 for a picture 320 wide. The
            // texture holds its own copy, so the surface can go right after.
            SDL_Surface* const surface =
                SDL_CreateSurfaceFrom(image.width, image.height, SDL_PIXELFORMAT_ARGB8888,
                                      image.pixels.data(), 4 * image.width);
            if (surface != nullptr) {
                result.texture = SDL_CreateTextureFromSurface(app.renderer, surface);
                SDL_DestroySurface(surface);
            }
            if (result.texture != nullptr) {
                (void)SDL_SetTextureScaleMode(result.texture, SDL_SCALEMODE_LINEAR);
                result.width = image.width;
                result.height = image.height;
            }
        }
    }
    // A path refused above leaves `error` empty, and the line then ends after the file name
    // without a colon.
    if (!shown) {
        log_msg(LogLevel::Warning, "mods", "%s: no preview from %s%s%s", pack.folder.c_str(),
                relative.c_str(), error.empty() ? "" : ": ", error.c_str());
    }
    app.pack_previews[pack.folder] = result;
    if (width != nullptr) *width = static_cast<float>(result.width);
    if (height != nullptr) *height = static_cast<float>(result.height);
    return result.texture;
}

// The order matters: the scan supplies the pack list for everything after it, and the patches go
// in before the stat edits, so the edits are worked out from the patched ROM and win where both
// touch the same bytes.
void apply_rom_patches(App& app) {
    if (!app.machine) return;
    std::string const root = mods_root(app);
    make_folder(root + "Patches");
    write_if_missing(root + "README.txt", kModsReadme);
    write_if_missing(root + "Patches/README.txt", patches_readme_text());
    scan_packs(app);
    // Records what this start is about to apply, from the same pack list; update_mods_changed
    // later measures the current files against it.
    app.mods_signature = game_signature(app);

    Rom& rom = app.machine->rom;
    std::vector<std::string> const files = mod_packs::patch_files(app.packs);
    if (!files.empty()) {
        std::vector<std::string> report;
        int const applied = rom.apply_patches(files, &report);
        // Logged even when no patch was applied, so that the report on a rejected file is still
        // seen.
        for (auto const& line : report) log_msg(LogLevel::Info, "patch", "%s", line.c_str());
        if (applied != 0) {
            log_msg(LogLevel::Info, "patch",
                    "%d patch(es) applied: %zu changed range(s), patched ROM sha1 %s", applied,
                    rom.changed_ranges.size(), rom.patched_sha1.c_str());
        }
    }

    std::vector<CharacterMod> const characters = read_character_mods(app);
    std::vector<std::string> report;
    // stat_edits and apply_edits add to the same report, so their lines are logged together in the
    // order they arose.
    std::vector<RomEdit> const edits = stat_edits(rom, characters, &report);
    int const changed = rom.apply_edits(edits, &report);
    for (auto const& line : report) log_msg(LogLevel::Info, "characters", "%s", line.c_str());
    if (changed != 0) {
        log_msg(LogLevel::Info, "characters",
                "character stats: %d byte(s) of the movement table changed", changed);
    }
}

// One enabled patch and one stats file give two lines, the patch first. Since the lines follow the
// pack list, adding, removing, enabling or reordering such files changes the text.
std::string game_signature(App const& app) {
    std::string signature;
    for (auto const& path : mod_packs::patch_files(app.packs)) signature += "patch " + path + "\n";
    // Null in place of a warning list, because read_character_mods already logs the warnings and
    // this runs again at every comparison.
    for (auto const& mod :
         load_character_mods(mod_packs::folders(app.packs, "Characters"), nullptr)) {
        // Files with colours alone are left out, since load_mods applies those without a restart.
        if (!mod.stats.empty()) signature += "stats " + mod.path + "\n";
    }
    return signature;
}

// Compares with the start-up state and not with the last change, so turning a patch pack on and
// off again clears the flag. app.packs must be up to date.
void update_mods_changed(App& app) {
    if (!app.machine) return;
    app.mods_changed = game_signature(app) != app.mods_signature;
}

void reload_mods(App& app) {
    if (!app.machine || !mods_on(app)) return;
    if (app.netplay_active) {
        notice(app, "NETPLAY", "MODS NOT RELOADED", "NOT DURING NETPLAY.");
        return;
    }
    // Loads first because that rescans the packs the signature is built from. Changed patches or
    // stats only set the flag here; the ROM is not edited again.
    load_mods(app, true);
    update_mods_changed(app);
}

// Sheets go into a subfolder of Textures, and the README tells the user to copy one up to put it
// to use. The closing line is logged even when no sheet was written.
void export_sprites(App& app) {
    if (!app.machine) return;
    std::string const folder = mods_root(app) + "Textures/Sheets";
    std::vector<std::string> messages;
    int const sheets = export_sprite_sheets(*app.machine, folder, &messages);
    for (auto const& line : messages) log_msg(LogLevel::Info, "sprites", "%s", line.c_str());
    log_msg(LogLevel::Info, "sprites", "%d sprite sheet(s) exported to %s", sheets, folder.c_str());
}

void install_menu_art(App& app) {
    // Without the kit's text engine there are no menus to show them in.
    if (!app.machine || app.ui.engine == nullptr) return;
    // The image is read as it stands, so patches already applied to it can change the font and the
    // ring.
    std::vector<std::uint8_t> const& image = app.machine->rom.image;
    GameFont font;
    std::string error;
    if (build_game_font(image, font, &error)) {
        (void)app.ui.set_game_font(font);  // without a renderer the menus keep their own face
    } else {
        log_msg(LogLevel::Warning, "menu", "the game's font: %s; the menu keeps the pixel face",
                error.c_str());
    }
    PortalRing ring;
    // The string is shared with the font step; cleared, it cannot carry a font error into the
    // ring's message. The two steps are independent, and one can fail while the other succeeds.
    error.clear();
    if (build_portal_ring(image, ring, &error)) {
        (void)app.ui.set_portal_ring(ring);  // it logs a texture it cannot make
    } else {
        log_msg(LogLevel::Warning, "menu",
                "the game's Vastel ring: %s; the menu keeps the drawn ring", error.c_str());
    }
}

void mods_pass(App& app) {
    if (!app.machine) return;
    Machine& machine = *app.machine;
    // A machine that does not hold App's current objects, such as a newly made one, is brought
    // into line here within one pass.
    if (machine.vdp.tile_replacer != app.tile_replacer)
        machine.vdp.tile_replacer = app.tile_replacer;
    if (machine.palettes != app.character_palettes) machine.palettes = app.character_palettes;
    // Dumps go below the Textures folder only, so nothing is written before a load.
    if (app.texture_dir.empty()) return;
    if (app.tile_replacer) {
        TileReplacer& replacer = *app.tile_replacer;
        // Copied on every pass so that switching DUMP GRAPHICS takes effect without a reload.
        replacer.dump = app.config.mods_dump_graphics;
        int const tiles = write_tile_dumps(replacer, app.texture_dir + "/Dump");
        if (tiles != 0) log_msg(LogLevel::Info, "tiles", "%d tile(s) dumped", tiles);
        int const texts = write_text_dumps(
            replacer, app.texture_dir + "/Dump/Text", machine.frame_rgba.data(), machine.out_width,
            machine.out_height, Machine::kFrameWidth, machine.margin);
        if (texts != 0) {
            log_msg(LogLevel::Info, "text", "text runs on screen listed in %s/Dump/Text",
                    app.texture_dir.c_str());
        }
    }
    // Runs before the sprite dumps, so a recorder just created or dropped by a settings change is
    // already in place for the check below.
    update_sprite_recorder(app);
    if (app.sprite_recorder) {
        int const sprites = write_sprite_dumps(*app.sprite_recorder, app.texture_dir + "/Dump");
        if (sprites != 0) log_msg(LogLevel::Info, "sprites", "%d sprite(s) dumped", sprites);
    }
}

// Passing false limits this to a changed root: returning to the same folder leaves music and
// textures untouched. ROM patches are not applied here.
void mods_foreground(App& app) {
    if (app.machine && mods_on(app)) load_mods(app, false);
}

}  // namespace quarvel
