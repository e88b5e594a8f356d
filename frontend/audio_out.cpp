/*
 * Keeps the audio device in step with the sound setting and moves each pass's samples into its
 * stream. `queue_sound` applies the setting first, so a change takes effect on the next pass, then
 * queues the music player's and the machine's samples and steers the playback rate by the backlog.
 * The two functions share `audio_opened`, which records an attempt to open, and `audio_stream`,
 * which stays null when that attempt failed.
 */
#include "frontend/audio_out.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "runtime/log.h"

namespace quarvel {

// A scripted run keeps the device closed whatever the setting says. Calling this again with
// nothing changed does no work on the device.
void apply_sound_setting(App& app) {
    bool const scripted = app.autotest_frames != 0;
    if (app.machine) app.machine->audio_on = !scripted;
    if (app.config.audio_enabled && !scripted) {
        if (app.audio_opened) return;
        // A failed open is not retried until sound is switched off and on.
        app.audio_opened = true;
        SDL_AudioSpec const spec{SDL_AUDIO_S16LE, 2, audio_out::kRate};
        // Without a callback the stream plays only what `queue_sound` puts in. SDL opens it
        // paused, hence the resume below.
        app.audio_stream =
            SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
        if (app.audio_stream == nullptr) {
            log_msg(LogLevel::Warning, "audio", "cannot open audio device: %s", SDL_GetError());
            return;
        }
        (void)SDL_SetAudioStreamGain(app.audio_stream,
                                     static_cast<float>(app.config.audio_volume) / 100.0f);
        (void)SDL_ResumeAudioStreamDevice(app.audio_stream);
        return;
    }
    if (app.audio_opened) {
        app.audio_opened = false;
        // Destroying the stream also closes the device opened with it and drops what was still
        // queued.
        if (app.audio_stream != nullptr) SDL_DestroyAudioStream(app.audio_stream);
        app.audio_stream = nullptr;
    }
}

void queue_sound(App& app) {
    apply_sound_setting(app);
    std::vector<std::int16_t>* const game = app.machine ? &app.machine->audio : nullptr;
    if (app.audio_stream == nullptr) {
        // Without a device the pass's sound is lost; the buffers keep their capacity.
        if (game) game->clear();
        app.jukebox_samples.clear();
        return;
    }
    SDL_AudioStream* const stream = app.audio_stream;
    (void)SDL_SetAudioStreamGain(stream, static_cast<float>(app.config.audio_volume) / 100.0f);
    int const speed = audio_out::speed(app.fast_forward, app.config.input_fast_forward_speed);
    // A failed put is not reported: its samples are lost.
    if (!app.jukebox_samples.empty()) {
        (void)SDL_PutAudioStreamData(
            stream, app.jukebox_samples.data(),
            static_cast<int>(app.jukebox_samples.size() * sizeof(std::int16_t)));
        app.jukebox_samples.clear();
    }
    // Both sources go into one stream, so their samples play one after the other, not mixed. At
    // speed 0 the machine's are dropped, but the buffer is still emptied so that it cannot grow.
    if (game && !game->empty()) {
        if (speed != 0) {
            (void)SDL_PutAudioStreamData(stream, game->data(),
                                         static_cast<int>(game->size() * sizeof(std::int16_t)));
        }
        game->clear();
    }
    // Counted in bytes after the puts, so this pass is included; SDL's -1 for an error becomes an
    // empty queue.
    std::int64_t const queued = std::max(0, SDL_GetAudioStreamQueued(stream));
    (void)SDL_SetAudioStreamFrequencyRatio(stream,
                                           static_cast<float>(audio_out::ratio(speed, queued)));
    if (audio_out::clears(queued)) (void)SDL_ClearAudioStream(stream);
}

}  // namespace quarvel
