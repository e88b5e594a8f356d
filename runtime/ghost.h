#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/stage_select.h"
#include "runtime/time_attack.h"

namespace quarvel {
struct Machine;
struct Rom;
}  // namespace quarvel

namespace quarvel::ghost {

// The longest run a ghost holds, in inputs.
inline constexpr std::uint32_t kMaxInputs = 54000;
inline constexpr std::uint32_t kFormat = 1;
inline constexpr std::uint32_t kHeaderSize = 172;
inline constexpr std::uint32_t kChangeSize = 24;
inline constexpr std::size_t kMusicTracks = 42;

// The machine settings a ghost records.
struct Settings {
    std::int32_t wide = 0;
    std::int32_t wide_bottom = 0;
    std::uint8_t wide_on = 0;
    std::uint8_t wide_everywhere = 0;
    std::uint8_t hud_edges = 0;
    std::uint8_t six[2] = {};
    std::uint64_t music_mask = 0;  // bit i: music request i is replaced

    [[nodiscard]] static Settings of(Machine const& machine);
    // Writes the settings back and puts the hub choices and the ring tether
    // to the game's own, so a replay runs as the game would.
    void apply(Machine& machine) const;
    [[nodiscard]] bool operator==(Settings const& other) const;
};

struct SettingsChange {
    std::uint32_t frame = 0;  // the first input that runs under these settings
    Settings settings;
};

// A recorded run: the state when its stage began and every frame's input.
struct Ghost {
    std::string version;
    std::string rom_sha1;
    std::string mods;  // the patched image's digest, or the ROM's when nothing is patched
    stage_select::Request request;
    std::int32_t game_frames = 0;  // 0 or less: no time
    std::int64_t recorded_at = 0;  // seconds since 1970 UTC
    std::vector<std::uint8_t> start_state;
    std::vector<std::uint32_t> inputs;  // port 1 in bits 0-15, port 2 in bits 16-31
    std::vector<SettingsChange> settings;

    [[nodiscard]] bool operator==(Ghost const& other) const;
};

// The ".ghost" file image of a ghost.
[[nodiscard]] std::vector<std::uint8_t> encode(Ghost const& ghost);
// Checks and reads a file image; on false `out` is untouched.
[[nodiscard]] bool decode(std::vector<std::uint8_t> const& data, Ghost& out, std::string* error);
// Whether the ghost can be replayed on this machine.
[[nodiscard]] bool compatible(Ghost const& ghost, Machine const& machine, std::string* error);
// True when a has a time and b has none or a longer one.
[[nodiscard]] bool faster(Ghost const& a, Ghost const& b);
// The machine's mods identity: its patched digest, or the ROM's when that is empty.
[[nodiscard]] std::string mods_identity(Machine const& machine);

// Turns a time-attack run on the live machine into a ghost. Main thread only.
struct Recorder {
    bool armed = false;    // a run is recorded or waited for
    bool started = false;  // the start state is taken; inputs are recorded
    Ghost ghost;
    Settings last;  // of the last change appended

    // Idle, then armed for the stage.
    void arm(stage_select::Request const& request);
    // Right before the live machine's frame, its pad words set.
    void before_frame(Machine const& machine);
    // Right after that frame.
    void after_frame(Machine const& machine);
    // Hands a usable recording to `out` (untouched on false); always leaves the recorder idle.
    [[nodiscard]] bool finish(Machine const& machine, int game_frames, long long recorded_at,
                              Ghost& out);
};

// The ghost that a time-attack run races.
enum class Mode : std::int32_t {
    Off = 0,
    Best = 1,  // the fastest kept run of the stage
    Last = 2,  // the last run of the stage
};

[[nodiscard]] Mode default_mode();
// "BEST", "LAST", or "OFF" for any other value.
[[nodiscard]] char const* mode_name(Mode mode);
// Compares the text in upper case: "0", "OFF", "FALSE" give Off; "1", "ON",
// "TRUE", "BEST" give Best; "LAST" gives Last; anything else the fallback.
[[nodiscard]] Mode parse_mode(std::string const& text, Mode fallback);

// --- Ghost files --------------------------------------------------------------

// What `store` wrote.
struct Stored {
    bool last = false;
    bool best = false;
    bool best_tried = false;  // the run was due as the best, so a false `best` is a failed write
    std::uint64_t bytes = 0;  // size of the encoded ghost
};

// The largest file a ghost can be: a start state and 54,000 inputs fit well within it.
inline constexpr std::uint64_t kMaxGhostFileBytes = 8u << 20;

// `base` (ending in "/") + "Ghosts/" + the first 8 characters of the
// machine's mods identity + "/".
[[nodiscard]] std::string folder(std::string const& base, Machine const& machine);
// "<place>_<level>_<leader>_<partner>.ghost".
[[nodiscard]] std::string best_name(stage_select::Request const& request);
// "<place>_<level>_last.ghost".
[[nodiscard]] std::string last_name(stage_select::Request const& request);
// Writes the ghost as its stage's last run, and as the best of its characters
// when there is no kept best or it is damaged, unusable here or slower. A
// kept best that is there but cannot be read is left as it is, with a warning.
[[nodiscard]] Stored store(std::string const& folder, Ghost const& ghost, Machine const& machine);
// Puts a ghost aside as path + ".desynced", replacing an older one.
[[nodiscard]] bool discard(std::string const& path);
// The ghost to race for the mode; on false `error` says why and `out` is not to be used.
[[nodiscard]] bool choose(std::string const& folder, Mode mode,
                          stage_select::Request const& request, Machine const& machine, Ghost& out,
                          std::string& path, std::string* error);

// --- Ghost picture ------------------------------------------------------------

// The ghost's 32X sprites of one frame, in frame-buffer coordinates.
struct Frame {
    std::uint64_t number = 0;  // the ghost frame it belongs to
    bool valid = false;
    std::int32_t camera_x = 0;
    std::int32_t camera_y = 0;
    std::int32_t x = 0;  // column of the top-left pixel
    std::int32_t y = 0;  // line of the top-left pixel
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row; 0 transparent
};

// One opaque pixel a rasterised draw wrote.
struct Collected {
    std::int16_t column = 0;
    std::int16_t line = 0;
    std::uint8_t index = 0;
};

// The rasteriser's pixel callback: `user` is a std::vector<Collected>.
// `offset` is a byte offset in the frame buffer (low 17 bits kept), whose
// 512-byte lines follow a 512-byte line table; columns of 456 and more
// belong to the next line's left margin.
void collect(void* user, std::uint32_t offset, std::uint8_t index);
[[nodiscard]] Collected collected_at(std::uint32_t offset, std::uint8_t index);

// Replaces the picture part of `out` with the sprites of the displayed frame
// buffer; the caller sets `number` and the camera.
void capture(Machine const& machine, Frame& out);

// The destination rectangle `compose` changed; all 0 when nothing was drawn.
struct Drawn {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t count = 0;
};
// Draws the frame translucent and blue-tinted into a picture of `pitch`
// words a row with `width` x `height` in use; `left` is the widescreen margin.
Drawn compose(std::uint32_t* picture, int pitch, int width, int height, int left,
              Frame const& frame, int camera_x, int camera_y);

// The live camera of the last two frames, oldest first.
struct CameraTrail {
    std::int32_t x[2] = {};
    std::int32_t y[2] = {};
    std::int32_t count = 0;

    void push(int new_x, int new_y);
    // The older position, or (0, 0) before any push.
    void get(int& out_x, int& out_y) const;
};

// --- Ghost player -------------------------------------------------------------

// Replays a ghost on a machine of its own, one ghost frame for each live
// frame, on a worker thread or inline. The main thread calls every public
// function.
class Player {
public:
    struct Status {
        std::uint64_t done = 0;  // ghost frames run, counting on after the end
        bool finished = false;   // the ghost's run passed its goal; `time` is final
        std::int32_t time = 0;   // game frames, once finished or ended
        bool ended = false;      // the ghost runs no more
        bool mismatch = false;   // the replay did not end as recorded
    };

    Player();
    ~Player();
    Player(Player const&) = delete;
    Player& operator=(Player const&) = delete;

    // Replaces any playback by `ghost`; false with the reason in `error`.
    [[nodiscard]] bool start(Rom const& rom, Ghost ghost, bool is_threaded, std::string* error);
    // Asks for one ghost frame; inline it runs now.
    void advance();
    // The latest picture; false (out untouched) when not active. With a
    // worker and `wait_ms` above 0 it first waits that long at most for the
    // requested frames.
    [[nodiscard]] bool latest(Frame& out, double wait_ms);
    [[nodiscard]] Status status() const;
    // Requested frames not yet run; always 0 inline.
    [[nodiscard]] std::uint64_t behind() const;
    // Ends the worker and frees the ghost machine.
    void stop();
    [[nodiscard]] bool is_active() const { return active; }
    [[nodiscard]] bool is_threaded() const { return threaded; }
    // Milliseconds the last ghost frame took; any thread.
    [[nodiscard]] double last_frame_ms() const { return frame_ms.load(); }
    [[nodiscard]] Ghost const& replayed() const { return ghost; }

private:
    void worker();
    void run_one();

    Ghost ghost;
    std::unique_ptr<Machine> machine;
    time_attack::Run run;
    Frame work;
    std::uint64_t next_change = 0;
    bool active = false;
    bool threaded = false;
    mutable std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable frame_done;
    std::uint64_t requested = 0;
    bool stopping = false;
    Frame latest_frame;
    Status current;
    std::atomic<double> frame_ms{0.0};
    std::thread thread;
};

}  // namespace quarvel::ghost
