/*
 * Times runs of the game by watching its mode, place and level words, cuts each run into splits,
 * and compares, stores and prints those splits. Tracker::update works on changes: it sets the
 * current words against those of its previous call, then starts or ends the run, takes splits and
 * begins the next level in that order. The steps share the run state, the list of splits, the
 * game_frames total and the fields of the level being timed. Outside the tracker, save_best and
 * load_best carry a best run through a text file, and the comparison and format functions turn
 * splits into verdicts and text.
 */
#include "runtime/speedrun.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "runtime/file_io.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel::speedrun {

namespace ss = stage_select;

namespace {

constexpr std::int32_t kModeBoot = 0x00;
constexpr std::int32_t kModeTitle = 0x08;
constexpr std::int32_t kModeLevel = 0x18;
constexpr std::int32_t kModeSelect = 0x60;
// The value prev_mode holds before the first update, so that the first frame is not taken for a
// change of mode.
constexpr std::int32_t kNoMode = 0xFFFF;
// These two follow the five attraction places 0 to 4. Going from the first to the second is what
// update takes as the end of the introduction.
constexpr int kIntroPlace = 6;
constexpr int kHubPlace = 7;
// The attractions' progress bytes, one a place from 0.
constexpr std::uint32_t kProgressBytes = 0xFFDFFE;
// A level's split leaves out its first six counted frames.
constexpr std::int32_t kLevelLeadIn = 6;

// load_best refuses a file whose first line does not begin with this text, so changing it makes
// every saved best unloadable.
constexpr char kSplitsMagic[] = "quarvel-splits 1";
constexpr char kSplitsComment[] = "# split PLACE LEVEL RTA_MS IGT_FRAMES LEVEL_FRAMES FRAME NAME";

// Clock seconds to whole milliseconds, rounded down. The negated test also sends a NaN to 0, and
// the upper bound stays below 2^63, because casting a larger double to long long is undefined.
long long elapsed_ms(double from, double to) {
    double const ms = (to - from) * 1000.0;
    if (!(ms > 0)) return 0;
    if (ms >= 9.2e18) return INT64_MAX;
    return static_cast<long long>(ms);
}

// Places outside 0 to 4 have no progress byte and read as 0, so a caller may pass -1 or the
// introduction's place.
std::uint8_t progress_of(Machine const& machine, int place) {
    if (place < 0 || place > 4) return 0;
    return ss::ram8(machine, kProgressBytes + static_cast<std::uint32_t>(place));
}

// Takes a number off the front of the text. from_chars skips no blanks and refuses a value that
// does not fit T; on failure the text stays as it was.
template <typename T>
bool read_number(std::string_view& text, T& out) {
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// Shared by the reader and the writer, so that save_best never produces a file that load_best
// would refuse for its times.
bool times_valid(Split const& split) {
    return split.rta_ms >= 0 && split.igt_frames >= 0 && split.level_frames >= 0;
}

// "P L RTA IGT LF FRAME NAME" after "split "; false when a number is unreadable
// or a time is below 0.
bool parse_split(std::string_view text, Split& split) {
    // Takes exactly one space, so two spaces between numbers make the line unreadable.
    auto blank = [&text] {
        if (text.empty() || text.front() != ' ') return false;
        text.remove_prefix(1);
        return true;
    };
    // The order here must match the one save_best writes. "0 2 65000 3600 3500 9000 NAME 2" gives
    // place 0, level 2, 65000 ms, 3600 run frames, 3500 level frames, frame 9000 and the name
    // "NAME 2".
    if (!read_number(text, split.place) || !blank() || !read_number(text, split.level) ||
        !blank() || !read_number(text, split.rta_ms) || !blank() ||
        !read_number(text, split.igt_frames) || !blank() ||
        !read_number(text, split.level_frames) || !blank() || !read_number(text, split.frame))
        return false;
    // Times are never below 0; a negative one would also overflow the drawn delta.
    if (!times_valid(split)) return false;
    // The last number must end at a blank or at the end of the line: "9000x" is refused, while a
    // missing name is accepted as empty.
    if (!text.empty() && text.front() != ' ' && text.front() != '\t') return false;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    split.name = std::string(text);
    return true;
}

// A line's end without its carriage returns. The reader drops them all and the
// writer leaves them off a name, so a name read back is what was saved and a
// load of a saved load gives the same names, whatever the file held.
std::string_view without_final_crs(std::string_view text) {
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace

// Calls that find no run going return early unless the selection screen was just left for play. A
// stopped run therefore takes no more splits, although the previous mode and place are still kept
// up to date.
std::uint8_t Tracker::update(Machine const& machine, double clock) {
    last_clock = clock;
    last_frame = machine.frame;
    std::uint8_t bits = 0;
    std::int32_t const mode = ss::ram16(machine, ss::kModeWord);
    std::int32_t const place = ss::ram16(machine, ss::kPlaceWord);
    std::int32_t const level_now = ss::ram16(machine, ss::kLevelWord);
    bool const running = state == 1;
    // Each return goes through here. A path that skipped it would leave the old mode in place, and
    // the next frame would see the same change again.
    auto finish = [&] {
        prev_mode = mode;
        prev_place = place;
        return bits;
    };

    // Start and end.
    if (prev_mode == kModeSelect) {
        // Staying on the selection screen or backing out to the title starts nothing. A time
        // attack run is not ended by the title or boot mode; it goes on to the level steps below.
        if (mode == kModeSelect || mode == kModeTitle) {
            if (!running) return finish();
            if (!time_attack && mode == kModeTitle) {
                bits = end_run();
                return finish();
            }
        } else if (mode == kModeBoot) {
            if (!running) return finish();
            if (!time_attack) {
                bits = end_run();
                return finish();
            }
        } else {
            // Any other mode after the selection screen counts as play. If a run was still held,
            // start ends it first and the bits carry both events, 1 | 4 = 5.
            bits = start(clock, false);
        }
    } else {
        if (!running) return finish();
        // Only a change into boot or title ends the run. The test against kNoMode keeps a run that
        // was started before the first update from ending on that update.
        if (!time_attack && prev_mode != kNoMode && mode != prev_mode &&
            (mode == kModeBoot || mode == kModeTitle)) {
            bits = end_run();
            return finish();
        }
    }

    // Level end.
    if (level_timed()) {
        bool const left = level.update(machine);
        if (!level_done) {
            // A result of 606 counts as 600 frames, and anything up to 6 counts as 0. With an
            // unknown start there is no usable count, so a split taken through the progress byte
            // gets 0.
            std::int32_t const frames =
                level.start_known ? std::max(level.result - kLevelLeadIn, 0) : 0;
            std::uint8_t const progress = progress_of(machine, level_place);
            // The split waits until the countdown after the goal has run out. level_done then
            // keeps the later frames of the same level from taking it again.
            if (level.goal && level.countdown <= 0 && level.start_known) {
                take_split(level_place, level_number, name_of(level_place, level_number), frames);
                bits |= kSplitTaken;
            } else if (level_place >= 0 && level_place <= 4 && progress != level_progress &&
                       progress == level_number + 1) {
                // The game moved the attraction on without a goal this tracker saw.
                take_split(level_place, level_number, name_of(level_place, level_number), frames);
                bits |= kSplitTaken;
            }
        }
        // Cleared only after the split, which needs both numbers for its name. With level_place at
        // -1 the last step of this same call may already begin the next level.
        if (left) {
            level_place = -1;
            level_number = -1;
        }
    }

    // The introduction, and the start of a level.
    if (!intro_split && prev_place == kIntroPlace && place == kHubPlace) {
        bool all_one = true;
        // Places 0 to 3 must all stand at 1; the byte of place 4 is not asked for.
        for (std::uint32_t i = 0; i < 4; ++i) all_one &= ss::ram8(machine, kProgressBytes + i) == 1;
        if (all_one) {
            // Stays set until the next start, so walking the same way again later in the run takes
            // no second split.
            intro_split = true;
            take_split(kIntroPlace, 0, name_of(kIntroPlace, 0), 0);
            bits |= kSplitTaken;
            return finish();
        }
    }
    if (!level_timed() && mode == kModeLevel && place >= 0 && place <= 6 && level_now != 0 &&
        !machine.stage_requested) {
        // Reached only with no level timed. The first level.update follows at once, so that the
        // beginning frame is seen too.
        begin_level(place, level_now, machine);
        (void)level.update(machine);  // cannot end on the frame it began
    }
    return finish();
}

std::uint8_t Tracker::start(double clock, bool by_time_attack) {
    std::uint8_t bits = kRunStarted;
    // Must come before the fields below are set: end_run copies the old splits to last_splits and
    // judges them by the old time_attack and assisted flags. A stopped run is also ended here.
    if (state != 0) bits |= end_run();
    state = 1;
    ++runs;
    time_attack = by_time_attack;
    assisted = false;
    start_clock = clock;
    stop_clock = clock;
    splits.clear();
    game_frames = 0;
    intro_split = false;
    level = time_attack::Run{};
    level_place = -1;
    level_number = -1;
    level_done = false;
    return bits;
}

void Tracker::stop(double clock) {
    if (state != 1) return;
    // Adds what igt_frames was showing for the unfinished level. Setting level_done next makes
    // igt_frames return the total alone, so the shown time stays the same and the level is not
    // counted twice.
    if (level_timed() && !level_done && level.start_known) game_frames += level.result;
    level_done = true;
    level.active = false;
    state = 2;
    stop_clock = clock;
}

// A stopped run counts as going here, so its splits are handed to last_splits as well.
std::uint8_t Tracker::reset() { return state != 0 ? end_run() : 0; }

std::uint8_t Tracker::end_run() {
    // The copy and the eligibility must be taken before the lines below clear the splits and
    // time_attack. Time attack runs, assisted runs and runs without a split cannot become the
    // best.
    last_splits = splits;
    last_eligible = !time_attack && !assisted && !splits.empty();
    state = 0;
    splits.clear();
    level = time_attack::Run{};
    level_place = -1;
    level_number = -1;
    level_done = false;
    game_frames = 0;
    time_attack = false;
    return kRunEnded;
}

void Tracker::begin_level(int place, int level_of_place, Machine const& machine) {
    stage_select::Request request;
    request.place = static_cast<std::uint16_t>(place);
    request.level = static_cast<std::uint16_t>(level_of_place);
    level.begin(request);
    level_place = place;
    level_number = level_of_place;
    level_done = false;
    // Remembered so that update can tell a byte that moved during the level from one that already
    // stood at level + 1, as when an earlier level is replayed.
    level_progress = progress_of(machine, place);
}

void Tracker::take_split(int place, int level_of_place, std::string const& name, int frames) {
    Split split;
    split.place = place;
    split.level = level_of_place;
    split.name = name;
    split.frame = last_frame;
    if (state == 1) {
        // Uses the clock stored at the top of update, so the split's time is that of the frame
        // that ended the level.
        split.rta_ms = elapsed_ms(start_clock, last_clock);
    } else if (state == 2) {
        split.rta_ms = elapsed_ms(start_clock, stop_clock);
    }
    split.level_frames = frames;
    // Added before igt_frames is stored, since a split's total includes its own level.
    game_frames += frames;
    split.igt_frames = game_frames;
    splits.push_back(std::move(split));
    level_done = true;
}

long long Tracker::rta_ms(double clock) const {
    if (state == 1) return elapsed_ms(start_clock, clock);
    if (state == 2) return elapsed_ms(start_clock, stop_clock);
    return 0;
}

std::int32_t Tracker::igt_frames() const {
    // The running level counts only until its split is taken; from then on its frames are already
    // in game_frames.
    if (level_timed() && !level_done && level.start_known) return game_frames + level.result;
    return game_frames;
}

std::int32_t Tracker::level_frames() const {
    // Unlike igt_frames this ignores level_done, so a finished level's time remains available
    // until the level is left.
    if (level_timed() && level.start_known) return std::max(level.result - kLevelLeadIn, 0);
    return 0;
}

std::string Tracker::level_name() const {
    return level_timed() ? name_of(level_place, level_number) : std::string();
}

// Names from the ROM come first, then the built-in table, then a plain number: place 12 in neither
// list at level 3 gives "PLACE 12 3". The introduction has no levels and gets no number.
std::string Tracker::name_of(int place, int level_of_place) const {
    std::string name;
    if (place >= 0 && static_cast<std::size_t>(place) < place_names.size()) {
        name = place_names[static_cast<std::size_t>(place)];
    } else if (place >= 0 && static_cast<std::size_t>(place) < ss::kPlaces.size()) {
        name = ss::kPlaces[static_cast<std::size_t>(place)].name;
    } else {
        name = "PLACE " + std::to_string(place);
    }
    if (place == kIntroPlace) return name;
    return name + " " + std::to_string(level_of_place);
}

bool better(std::vector<Split> const& splits, Best const& best, Compare compare) {
    if (splits.empty()) return false;
    if (splits.size() != best.splits.size()) return best.splits.size() < splits.size();
    // Both lists have the same size above 0 here, so back() is valid on each. An equal time
    // returns false and leaves the older best standing.
    return compare_ms(splits.back(), compare) < compare_ms(best.splits.back(), compare);
}

// The folder must already end in its separator. Keys that agree in their first 8 characters share
// one file.
std::string best_path(std::string const& folder, std::string const& key) {
    return folder + "Splits/" + key.substr(0, 8) + ".splits";
}

bool save_best(std::string const& path, Best const& best) {
    if (!best.unreadable_file.empty() && path == best.unreadable_file) return false;
    // A file the loader would refuse is not written; the old one stays.
    for (Split const& s : best.splits) {
        if (!times_valid(s)) return false;
    }
    std::string text = std::string(kSplitsMagic) + "\n" + kSplitsComment + "\n";
    for (Split const& s : best.splits) {
        // One line per split in the order parse_split reads. The name goes last because it may
        // contain spaces.
        text += "split " + std::to_string(s.place) + " " + std::to_string(s.level) + " " +
                std::to_string(s.rta_ms) + " " + std::to_string(s.igt_frames) + " " +
                std::to_string(s.level_frames) + " " + std::to_string(s.frame) + " ";
        text += without_final_crs(s.name);
        text += "\n";
    }
    return replace_file(path, text.data(), text.size(), {Leftover::Remove}).ok();
}

bool load_best(std::string const& path, Best& best, std::string* error) {
    // Emptied before anything can fail, so no early return leaves splits of an earlier file
    // behind.
    best.splits.clear();
    std::string text;
    ReadResult const read = read_regular_text(path, kMaxTextFileBytes, text);
    if (!read.ok()) {
        // Only a file that could not be read is remembered and reported; other failures, such as a
        // missing file, leave the path free for save_best.
        if (read.unreadable()) {
            best.unreadable_file = path;
            if (error != nullptr) *error = read.error;
        }
        return false;
    }
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    // Tests the beginning only, so a carriage return after the magic does no harm.
    if (line.rfind(kSplitsMagic, 0) != 0) return false;
    while (std::getline(in, line)) {
        std::string_view text = without_final_crs(line);
        constexpr std::string_view kPrefix = "split ";
        // Other lines, such as the "#" comment and blank ones, are passed over.
        if (text.substr(0, kPrefix.size()) != kPrefix) continue;
        text.remove_prefix(kPrefix.size());
        Split split;
        if (!parse_split(text, split)) {
            // One bad line discards the whole best: a shortened list would lose to any run with
            // more splits and would shift the indices delta_ms pairs up.
            best.splits.clear();
            return false;
        }
        best.splits.push_back(std::move(split));
    }
    return in.eof();
}

char const* corner_name(Corner corner) {
    switch (corner) {
        case Corner::TopLeft: return "TopLeft";
        case Corner::BottomLeft: return "BottomLeft";
        case Corner::BottomRight: return "BottomRight";
        case Corner::TopRight: break;
    }
    return "TopRight";
}

long long compare_ms(Split const& split, Compare compare) {
    // Widened before the multiplication, since 32 bits would overflow past 2147483 frames, about
    // ten hours. 100 frames give 1666 ms.
    if (compare == Compare::Game) return static_cast<long long>(split.igt_frames) * 1000 / 60;
    return split.rta_ms;
}

bool delta_ms(std::vector<Split> const& splits, std::size_t index, Best const& best,
              Compare compare, long long& out) {
    if (index >= splits.size() || index >= best.splits.size()) return false;
    // Splits are paired by index alone, not by place or level. A negative result means the run is
    // ahead of the best.
    out = compare_ms(splits[index], compare) - compare_ms(best.splits[index], compare);
    return true;
}

// Cuts off rather than rounds: 65432 ms gives "1:05.43" and 3723456 ms gives "1:02:03.45".
std::string format_rta(long long ms) {
    if (ms < 0) ms = 0;
    long long const hours = ms / 3600000;
    long long const minutes = ms / 60000 % 60;
    long long const seconds = ms / 1000 % 60;
    long long const hundredths = ms / 10 % 100;
    char text[64];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hours, minutes, seconds,
                      hundredths);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", ms / 60000, seconds, hundredths);
    }
    return text;
}

std::string format_game(int frames) {
    long long const f = frames < 0 ? 0 : frames;
    // Frames to hundredths of a second, in 64 bits. 3725 frames give 6208, printed as 1'02"08.
    long long const centis = f * 100 / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%lld'%02lld\"%02lld", f / 3600, centis / 100 % 60,
                  centis % 100);
    return text;
}

std::string format_delta(long long ms) {
    // The sign comes from the exact value, so -5 ms prints as "-0.00" and -1234 ms as "-1.23".
    char const sign = ms < 0 ? '-' : '+';
    // Negated in unsigned arithmetic so the most negative value cannot overflow.
    unsigned long long const a =
        ms < 0 ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    char text[64];
    if (a > 59999) {
        std::snprintf(text, sizeof text, "%c%llu:%02llu.%02llu", sign, a / 60000, a / 1000 % 60,
                      a / 10 % 100);
    } else {
        std::snprintf(text, sizeof text, "%c%llu.%02llu", sign, a / 1000, a / 10 % 100);
    }
    return text;
}

// Accepts what corner_name writes, and looser spellings: "Bottom-Left" becomes "bottomleft". Only
// ASCII capitals are lowered.
Corner parse_corner(std::string const& text, Corner fallback) {
    std::string key;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '_') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
    }
    if (key == "topleft") return Corner::TopLeft;
    if (key == "topright") return Corner::TopRight;
    if (key == "bottomleft") return Corner::BottomLeft;
    if (key == "bottomright") return Corner::BottomRight;
    return fallback;
}

}  // namespace quarvel::speedrun
