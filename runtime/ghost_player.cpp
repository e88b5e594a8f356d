// The ghost player: a second machine replaying a recorded run beside the
// live one, on a worker thread or inline.
#include <chrono>
#include <cmath>
#include <utility>

#include "runtime/ghost.h"
#include "runtime/patches.h"
#include "runtime/rom.h"
#include "runtime/save_state.h"
#include "runtime/sprite_record.h"
#include "runtime/system.h"

namespace quarvel::ghost {

Player::Player() = default;

// The worker uses this object's members, so it has to be joined before they are destroyed; stop()
// also accepts a player that was not started.
Player::~Player() { stop(); }

// Stops an earlier run first, then builds the new machine apart from the members, so a state that
// fails to load or an empty settings list leaves `ghost` as it was and the player inactive.
bool Player::start(Rom const& rom, Ghost new_ghost, bool is_threaded, std::string* error) {
    stop();
    auto fresh = std::make_unique<Machine>();
    Rom copy = rom;
    fresh->load_rom(std::move(copy));
    fresh->reset();
    // Its own recorder, so that its sprite draws make the ghost's picture.
    fresh->sprite_recorder = std::make_shared<SpriteRecorder>();
    std::string why;
    if (!savestate::load(*fresh, new_ghost.start_state, &why, nullptr, nullptr)) {
        if (error != nullptr) *error = why;
        return false;
    }
    if (new_ghost.settings.empty()) {
        if (error != nullptr) *error = "the ghost has no settings";
        return false;
    }
    ghost = std::move(new_ghost);
    machine = std::move(fresh);
    next_change = 0;
    // Read from the member, since new_ghost has been moved from by now.
    run.begin(ghost.request);
    (void)run.update(*machine);  // the loaded state is the stage's first frame
    work = Frame{};
    {
        std::lock_guard<std::mutex> lock(mutex);
        requested = 0;
        stopping = false;
        current = Status{};
        latest_frame = Frame{};
    }
    frame_ms.store(0.0);
    active = true;
    threaded = is_threaded;
    // Started last: the worker uses machine, ghost, run and work without the lock, so they must be
    // complete before the thread exists.
    if (threaded) thread = std::thread([this] { worker(); });
    return true;
}

void Player::advance() {
    if (!active) return;
    if (!threaded) {
        run_one();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A count rather than a flag, so that several calls made before the worker wakes still
        // give one frame each.
        requested += 1;
    }
    work_ready.notify_one();
}

bool Player::latest(Frame& out, double wait_ms) {
    if (!active) return false;
    std::unique_lock<std::mutex> lock(mutex);
    if (threaded && wait_ms > 0) {
        // Rounded up so that a tiny positive wait does not become zero; 2.5 ms gives 2500000 ns.
        // When the deadline passes, the older frame is copied and the result is still true.
        auto const wait =
            std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(wait_ms * 1e6)));
        auto const deadline = std::chrono::steady_clock::now() + wait;
        (void)frame_done.wait_until(lock, deadline, [this] { return current.done >= requested; });
    }
    out = latest_frame;
    return true;
}

Player::Status Player::status() const {
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

std::uint64_t Player::behind() const {
    if (!threaded) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    return requested > current.done ? requested - current.done : 0;
}

void Player::stop() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, or the worker could test its condition, miss the flag and then
            // sleep through the notification.
            stopping = true;
        }
        work_ready.notify_all();
        thread.join();
    }
    // After the join, because a frame in progress still uses the machine.
    machine.reset();
    active = false;
    threaded = false;
}

void Player::worker() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        work_ready.wait(lock, [this] { return stopping || current.done < requested; });
        if (stopping) return;
        // Released while the frame runs, so that advance() and status() do not wait for the
        // emulation.
        lock.unlock();
        run_one();
        lock.lock();
    }
}

void Player::run_one() {
    Status status;
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = current;
    }
    if (status.ended) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // An ended ghost still counts its frames, or latest() would wait out its deadline each
            // time for a count that stands still.
            current.done += 1;
            latest_frame.valid = false;
        }
        frame_done.notify_all();
        return;
    }
    auto const began = std::chrono::steady_clock::now();
    Frame publish;
    std::uint64_t const done = status.done;
    if (done >= ghost.inputs.size()) {
        // The inputs ran out while the ghost's run was still on.
        status.ended = true;
        status.mismatch = true;
    } else {
        // Several changes can fall due at once, hence a loop. It relies on the settings being in
        // ascending frame order and applies them before the frame runs.
        while (next_change < ghost.settings.size() && ghost.settings[next_change].frame <= done) {
            ghost.settings[next_change].settings.apply(*machine);
            ++next_change;
        }
        // The low half is pad 0 and the high half pad 1: 0x00080001 gives 0x0001 and 0x0008.
        std::uint32_t const input = ghost.inputs[done];
        machine->pads[0] = static_cast<std::uint16_t>(input & 0xFFFFu);
        machine->pads[1] = static_cast<std::uint16_t>(input >> 16);
        (void)machine->run_frame();
        // Nothing plays the ghost's sound.
        machine->audio.clear();
        machine->music_requests.clear();
        bool const left = run.update(*machine);
        if (run.goal && run.countdown <= 0 && !status.finished) {
            status.time = run.result;
            status.finished = true;
        }
        if (left) {
            status.ended = true;
            if (!status.finished) status.time = run.result;
            // With 600 inputs, leaving at done = 599 can match; leaving at 598 leaves an input
            // unused and is a mismatch.
            status.mismatch = !(run.result == ghost.game_frames && done + 1 == ghost.inputs.size());
        }
        // The picture handed out was captured by the previous call, and this call's capture waits
        // in `work` for the next one.
        publish = std::move(work);
        work = Frame{};
        if (!left && run.start_known && !run.goal) {
            capture(*machine, work);
            work.camera_x = patches::camera_x(*machine);
            work.camera_y = patches::camera_y(*machine);
        }
    }
    auto const took = std::chrono::steady_clock::now() - began;
    frame_ms.store(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()) /
        1e6);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Status and picture change under one lock, so a waiter that sees the new count also gets
        // its frame.
        status.done = done + 1;
        current = status;
        latest_frame = std::move(publish);
        latest_frame.number = done + 1;
    }
    frame_done.notify_all();
}

}  // namespace quarvel::ghost
