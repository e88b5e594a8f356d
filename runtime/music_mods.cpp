/*
 * Replaces the game's music with users' WAV files, in two stages. MusicMods::scan judges files by
 * their headers, and track decodes one to stereo at the output rate when it is first needed; both
 * go through walk_chunks, check_format and decoded_length, so they apply the same tests. During
 * play after_frame first feeds the machine's queued requests to on_request, which picks, fades or
 * stops a track, and then adds that track to the frame's audio. The two share current, held,
 * position and the fade fields, which save_position and load_position carry through a saved state.
 * Call attach after scan or set_track, since it copies what is replaced at that moment.
 */
#include "runtime/music_mods.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/system.h"

namespace quarvel::audio {

namespace fs = std::filesystem;

namespace {

// What check_format looks at of a format chunk; all 0 before one is seen.
struct WavFormat {
    // 1 is PCM and 3 is float; check_format refuses all others, and so also the 0 of a file
    // without a format chunk.
    std::uint32_t tag = 0;
    std::int32_t channels = 0;
    std::int32_t bits = 0;
    std::uint32_t rate = 0;
};

// What the chunk walk found.
struct WavChunks {
    WavFormat format;
    // Kept apart from data_bytes, since a data chunk can be there and still be empty.
    bool has_data = false;
    std::uint64_t data_offset = 0;
    std::uint64_t data_bytes = 0;  // present, not declared
    // Set when a sampler chunk declares at least one loop; decode_wav still checks the points
    // before it uses them.
    bool has_loop = false;
    std::uint32_t loop_start = 0;  // source frames
    std::uint32_t loop_end = 0;    // source frames, included in the loop
};

// Shared by check_wav_file and read_wav_file, so a file is refused with the same words at the scan
// and at decoding.
constexpr char kTooLarge[] = "file is too large to be a supported WAV (at most 512 MiB)";
static_assert(kMaxWavBytes == 512ull << 20, "the sentence names the limit");

std::uint16_t le16(std::uint8_t const* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The bytes 2C 01 00 00 give 300 on a host of either byte order.
std::uint32_t le32(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Needs 12 readable bytes. The size field at bytes 4 to 7 is not looked at; the walk goes by the
// real length instead.
bool is_wav_header(std::uint8_t const* p) {
    return std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0;
}

// A format chunk's first bytes; `present` of them are valid.
void read_format(std::uint8_t const* p, std::uint64_t present, WavFormat& format) {
    // A shorter chunk leaves the format as it was, and zeros are refused later by check_format.
    if (present < 16) return;
    format.tag = le16(p);
    format.channels = le16(p + 2);
    format.rate = le32(p + 4);
    // The byte rate and frame size at offsets 8 to 13 are passed over; the frame size is worked
    // out from channels and bits, so the two cannot disagree.
    format.bits = le16(p + 14);
    // An extensible format names its encoding in the sub-format's first two bytes.
    if (format.tag == 0xFFFE && present >= 26) format.tag = le16(p + 24);
}

// Must pass before decoded_length or source_sample is used: it guarantees a known sample layout, a
// rate that is not zero, and a frame of at least one byte to divide by.
bool check_format(WavFormat const& format, std::uint64_t data_bytes, std::string* error) {
    if (format.tag != 1 && format.tag != 3)
        return fail(error, "unsupported encoding (only PCM and float WAV)");
    if (format.channels <= 0 || format.rate == 0) return fail(error, "bad format chunk");
    if (format.tag == 1 && format.bits != 8 && format.bits != 16 && format.bits != 24 &&
        format.bits != 32)
        return fail(error, "unsupported sample size");
    if (format.tag == 3 && format.bits != 32) return fail(error, "unsupported float sample size");
    if (format.rate < kMinSampleRate)
        return fail(error, "unsupported sample rate (at least 1000 Hz)");
    // At least one whole frame must be there: 16-bit stereo needs 2 x 2 = 4 bytes, so 3 bytes of
    // data are refused.
    std::uint64_t const frame_bytes =
        static_cast<std::uint64_t>(format.channels) * static_cast<std::uint64_t>(format.bits / 8);
    if (data_bytes < frame_bytes) return fail(error, "no audio data");
    return true;
}

constexpr char kTooManyChunks[] = "file has too many chunks to be a supported WAV (at most 4096)";
static_assert(kMaxWavChunks == 4096, "the sentence names the limit");

// Whether the walk reads sampler chunks; the scan's check does not.
enum class Sampler { Read, Skip };

// The chunk walk of the decoder and of the scan's check, over a file of
// `size` bytes: `read(at, out, n)` copies the n bytes at `at` and returns
// false when it cannot, which ends the walk as the file's end would.
template <typename Read>
[[nodiscard]] bool walk_chunks(Read const& read, std::uint64_t size, Sampler sampler,
                               WavChunks& chunks, std::string* error) {
    std::uint64_t headers = 0;
    // The first chunk follows the 12 bytes of the RIFF header. Positions are 64-bit, so a declared
    // size near 4 GiB moves past the end of the file instead of wrapping back into it.
    std::uint64_t at = 12;
    while (at + 8 <= size) {
        std::uint8_t header[8];
        // A failed read is no error here: the walk ends, and the callers judge by the chunks found
        // so far.
        if (!read(at, header, 8)) break;
        if (++headers > kMaxWavChunks) return fail(error, kTooManyChunks);
        std::uint32_t const declared = le32(header + 4);
        std::uint64_t const body = at + 8;
        // Cut to what the file holds, so a truncated file keeps the audio it has. The loop
        // condition makes body at most size, so the subtraction cannot wrap.
        std::uint64_t const present = std::min<std::uint64_t>(declared, size - body);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (present >= 16) {
                // 26 bytes reach just past the two sub-format bytes at offset 24 that read_format
                // may need; a shorter chunk leaves zeros behind its end.
                std::uint8_t p[26] = {};
                if (!read(body, p, static_cast<std::size_t>(std::min<std::uint64_t>(present, 26))))
                    break;
                read_format(p, present, chunks.format);
            }
        } else if (std::memcmp(header, "data", 4) == 0) {
            // A later data chunk replaces an earlier one, as a later format chunk does.
            chunks.has_data = true;
            chunks.data_offset = body;
            chunks.data_bytes = present;
        } else if (std::memcmp(header, "smpl", 4) == 0 && sampler == Sampler::Read &&
                   present >= 60) {
            // 60 bytes are the 36 fixed ones and the first loop entry of 24. Further loops are not
            // read.
            std::uint8_t p[60];
            if (!read(body, p, 60)) break;
            // The loop count. With none declared, the loop fields are left alone.
            if (le32(p + 28) != 0) {
                chunks.has_loop = true;
                chunks.loop_start = le32(p + 44);
                chunks.loop_end = le32(p + 48);
            }
        }
        // Chunks start at even offsets, so an odd size is followed by a padding byte: a chunk at
        // 12 declaring 5 bytes has its body at 20 and the next header at 26.
        at = body + declared + (declared & 1u);
    }
    return true;
}

// The decoded length of `data_bytes` of audio in a format check_format
// passed: no more than the half-hour bound and at least one frame.
struct DecodedLength {
    std::uint64_t source_frames = 0;  // whole frames; a partial one at the end is ignored
    // A 48000 Hz file at the output rate of about 53267 has a step of about 0.901; above 1 means
    // the source is the faster one.
    double step = 0.0;                // source frames per output frame
    std::uint64_t count = 0;          // output frames
};

// The format must have passed check_format, or frame_bytes could be 0. One second at 48000 Hz
// becomes 48000 / 0.901, or 53267 output frames.
[[nodiscard]] bool decoded_length(WavFormat const& format, std::uint64_t data_bytes,
                                  double out_rate, DecodedLength& length, std::string* error) {
    std::uint64_t const frame_bytes =
        static_cast<std::uint64_t>(format.channels) * static_cast<std::uint64_t>(format.bits / 8);
    std::uint64_t const source_frames = data_bytes / frame_bytes;
    double const step = static_cast<double>(format.rate) / out_rate;
    double const wanted = static_cast<double>(source_frames) / step;
    // Written as a negation so that NaN is refused too. Anything below the limit plus one
    // truncates to at most the limit, and the conversion below stays in range.
    if (!(wanted < static_cast<double>(kMaxTrackFrames) + 1.0))
        return fail(error, "it would decode to more than 30 minutes of audio");
    auto const count = static_cast<std::uint64_t>(wanted);
    // A single frame at a higher rate decodes to nothing.
    if (count == 0) return fail(error, "no audio data");
    length = {source_frames, step, count};
    return true;
}

// One source sample as a value in [-1, 1] (floats may lie outside).
float source_sample(std::uint8_t const* p, WavFormat const& format) {
    if (format.tag == 3) {
        std::uint32_t const raw = le32(p);
        float value;
        // The bits are copied rather than converted, since they already are a float.
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    switch (format.bits) {
        // 8-bit samples are unsigned with silence at 128, so 0 becomes -1 and 128 becomes 0.
        case 8: return static_cast<float>(static_cast<std::int32_t>(p[0]) - 128) * (1.0f / 128.0f);
        case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p))) * (1.0f / 32768.0f);
        case 24: {
            std::uint32_t const raw = static_cast<std::uint32_t>(p[0]) |
                                      static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16;
            // Shifting up and back down copies the sign bit into the top byte: FF FF FF becomes
            // 0xFFFFFF00, which is -256, and then -1.
            auto const value = static_cast<std::int32_t>(raw << 8) >> 8;
            return static_cast<float>(value) * (1.0f / 8388608.0f);
        }
        // 32-bit PCM, the one size left after check_format.
        default:
            return static_cast<float>(static_cast<std::int32_t>(le32(p))) * (1.0f / 2147483648.0f);
    }
}

// Full scale is +-32767; halves round away from zero.
std::int16_t to_sample(float v) {
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(v)) v = 0.0f;
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::round(v * 32767.0f));
}

// min(trunc(value), limit) without converting an out-of-range double.
std::uint64_t trunc_at_most(double value, std::uint64_t limit) {
    // The negated test sends NaN to 0 along with negative values.
    if (!(value >= 0.0)) return 0;
    if (value >= static_cast<double>(limit)) return limit;
    return std::min(static_cast<std::uint64_t>(value), limit);
}

// The buffer sample plus a mixed value, saturated.
std::int16_t add_saturated(std::int16_t sample, float mixed) {
    // The clamp keeps the conversion to int in range and still lets any sample saturate: -32768 +
    // 65536 is above 32767. For example 30000 plus 5000.4 gives 35000, stored as 32767.
    float const rounded = std::round(std::clamp(mixed, -65536.0f, 65536.0f));
    std::int32_t const sum = sample + static_cast<std::int32_t>(rounded);
    return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
}

// Swaps the extension whatever its case: "music/0A.WAV" gives "music/0A.loop".
std::string loop_path(std::string const& wav_path) {
    std::string const extension = fs::path(wav_path).extension().string();
    return wav_path.substr(0, wav_path.size() - extension.size()) + ".loop";
}

}  // namespace

// Finds the chunks, checks them, and then resamples by linear interpolation between neighbouring
// source frames. The result is built in a local track and moved out at the end, so a failure on
// the way leaves the caller's track alone.
bool decode_wav(std::vector<std::uint8_t> const& bytes, double out_rate, Track& track,
                std::string* error) {
    if (bytes.size() < 12 || !is_wav_header(bytes.data())) return fail(error, "not a WAV file");
    // 12 header bytes and 8 for one chunk header are the least that a walk can use.
    if (bytes.size() < 20) return fail(error, "no audio data");
    // Has no range check of its own: walk_chunks asks for bytes that lie below the size it was
    // given.
    auto const read = [&bytes](std::uint64_t at, std::uint8_t* out, std::size_t n) {
        std::memcpy(out, bytes.data() + at, n);
        return true;
    };
    WavChunks chunks;
    if (!walk_chunks(read, bytes.size(), Sampler::Read, chunks, error)) return false;
    if (!chunks.has_data) return fail(error, "no audio data");
    WavFormat const& format = chunks.format;
    if (!check_format(format, chunks.data_bytes, error)) return false;
    DecodedLength length;
    if (!decoded_length(format, chunks.data_bytes, out_rate, length, error)) return false;

    auto const channels = static_cast<std::uint64_t>(format.channels);
    auto const sample_bytes = static_cast<std::uint64_t>(format.bits / 8);
    std::uint64_t const source_frames = length.source_frames;
    double const step = length.step;
    std::uint64_t const count = length.count;

    Track out;
    out.samples.assign(2 * count, 0);
    std::uint8_t const* data = bytes.data() + chunks.data_offset;
    // A mono file gives channel 0 to both sides; of more than two channels the first two are used.
    std::uint64_t const right_channel = std::min<std::uint64_t>(1, channels - 1);
    std::uint64_t const frame_bytes = channels * sample_bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        double const u = static_cast<double>(i) * step;
        // With a step of 0.901, output frame 10 lies at source position 9.01, so it is 99% of
        // frame 9 and 1% of frame 10.
        std::uint64_t const j = std::min(static_cast<std::uint64_t>(u), source_frames - 1);
        auto const frac = static_cast<float>(u - static_cast<double>(j));
        // The last source frame is its own neighbour, which keeps the read inside the data chunk.
        std::uint64_t const next = std::min(j + 1, source_frames - 1);
        for (std::uint64_t side = 0; side < 2; ++side) {
            std::uint64_t const channel = side == 0 ? 0 : right_channel;
            float const a = source_sample(data + j * frame_bytes + channel * sample_bytes, format);
            float const b =
                source_sample(data + next * frame_bytes + channel * sample_bytes, format);
            float const v = a * (1.0f - frac) + b * frac;
            out.samples[2 * i + side] = to_sample(v);
        }
    }
    out.frames = count;
    // Points that are reversed, equal or start past the audio are ignored, and the track then
    // plays once.
    if (chunks.has_loop && chunks.loop_start < chunks.loop_end &&
        chunks.loop_start < source_frames) {
        out.loop = true;
        out.loop_start = trunc_at_most(static_cast<double>(chunks.loop_start) / step, count - 1);
        // The file counts the loop's last frame in, while Track::loop_end is the frame after it,
        // hence the one added. With a step of 0.5, source frames 100 to 199 become a loop_start of
        // 200 and a loop_end of 400.
        double const end = (static_cast<double>(chunks.loop_end) + 1.0) / step;
        // The loop keeps at least one frame even when both points round to the same place, so
        // after_frame always has a frame to play after jumping back.
        out.loop_end = std::min(std::max(trunc_at_most(end, count), out.loop_start + 1), count);
    }
    track = std::move(out);
    return true;
}

namespace {

// The scan's window on a file: the bytes from `start` on, read a block at a
// time, so that walking many small chunks costs one read per block and not a
// seek and a read per chunk header.
struct FileBlock {
    std::vector<std::uint8_t> bytes;
    std::uint64_t start = 0;
};

// Holds 8192 empty chunk headers of 8 bytes, more than kMaxWavChunks lets through.
constexpr std::size_t kScanBlock = 64 * 1024;

// Copies the `n` bytes at `at` (n at most kScanBlock); false when the file
// holds fewer there or cannot be read.
bool read_at(std::ifstream& in, FileBlock& block, std::uint64_t at, std::uint8_t* out,
             std::size_t n) {
    // Reloads when the range is not wholly inside the window; the empty window of a new FileBlock
    // always reloads. The new window begins at the requested byte, which suits a walk that moves
    // forward.
    if (at < block.start || at - block.start + n > block.bytes.size()) {
        block.bytes.resize(kScanBlock);
        in.clear();  // a short read at the end of the file leaves eof set
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(block.bytes.data()),
                static_cast<std::streamsize>(kScanBlock));
        // Near the end of the file the block is short, and its size then tells how many bytes are
        // valid.
        block.bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        block.start = at;
        if (block.bytes.size() < n) return false;
    }
    std::memcpy(out, block.bytes.data() + (at - block.start), n);
    return true;
}

}  // namespace

// Runs the tests of decode_wav without reading the audio itself, so a file registered by scan
// should not fail later unless it changes or cannot be read.
bool check_wav_file(std::string const& path, std::string* error) {
    // Opening a FIFO would hold the scan until a writer came.
    ReadResult const status = regular_file_status(path);
    if (status.status == ReadStatus::NotRegular) return fail(error, status.reason);
    if (!status.ok()) return fail(error, "cannot read it");
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return fail(error, "cannot read it");
    in.seekg(0, std::ios::end);
    std::streamoff const end = in.tellg();
    if (end < 0) return fail(error, "cannot read it");
    auto const size = static_cast<std::uint64_t>(end);
    in.seekg(0);
    std::uint8_t header[12] = {};
    // The header is tested before the size limit, so a huge file of another kind is reported as no
    // WAV file rather than as too large.
    if (size <= 11 || !in.read(reinterpret_cast<char*>(header), 12) || !is_wav_header(header))
        return fail(error, "not a WAV file");
    if (size > kMaxWavBytes) return fail(error, kTooLarge);
    if (size <= 19) return fail(error, "no audio data");
    FileBlock block;
    auto const read = [&in, &block](std::uint64_t at, std::uint8_t* out, std::size_t n) {
        return read_at(in, block, at, out, n);
    };
    WavChunks chunks;
    // Loop points do not affect whether a file decodes, so sampler chunks are skipped.
    if (!walk_chunks(read, size, Sampler::Skip, chunks, error)) return false;
    if (!chunks.has_data) return fail(error, "no audio data");
    if (!check_format(chunks.format, chunks.data_bytes, error)) return false;
    // Both users decode at the output rate.
    DecodedLength length;
    return decoded_length(chunks.format, chunks.data_bytes, kOutputRate, length, error);
}

// Each refusal comes before the first write to the track. On success the loop replaces one that
// decode_wav took from the file.
bool apply_loop_text(std::string const& text, double source_rate, double out_rate, Track& track) {
    std::istringstream in(text);
    std::int64_t first = 0;
    if (!(in >> first) || first < 0 || track.frames == 0) return false;
    if (!(source_rate > 0.0)) return false;
    std::int64_t last = -1;
    // A failed extraction does not keep the old value, so -1 is put back; it then falls into the
    // case below that loops to the end of the track.
    if (!(in >> last)) last = -1;
    double const scale = out_rate / source_rate;
    track.loop = true;
    // A start past the end is pulled back to the last frame. Here scale is output over source, the
    // inverse of decode_wav's step: frame 48000 of a 48000 Hz file lands at about 53267.
    track.loop_start = trunc_at_most(static_cast<double>(first) * scale, track.frames - 1);
    if (first < last) {
        double const end = (static_cast<double>(last) + 1.0) * scale;
        track.loop_end = std::min(std::max(trunc_at_most(end, track.frames), track.loop_start + 1),
                                  track.frames);
    } else {
        track.loop_end = track.frames;
    }
    return true;
}

bool read_file(std::string const& path, std::vector<std::uint8_t>& bytes) {
    return read_whole_file(path, bytes);
}

// A size that cannot be found out is not refused here; read_file then decides whether the file is
// readable.
bool read_wav_file(std::string const& path, std::vector<std::uint8_t>& bytes, std::string* error) {
    std::error_code ec;
    std::uintmax_t const size = fs::file_size(utf8_path(path), ec);
    if (!ec && size > kMaxWavBytes) return fail(error, kTooLarge);
    if (!read_file(path, bytes)) return fail(error, "cannot read it");
    return true;
}

int replacement_number(std::string const& file_name) {
    std::size_t const dot = file_name.rfind('.');
    // The last dot must follow exactly two characters, so "0A.wav" goes on and "0A.b.wav", with
    // its last dot at 4, does not.
    if (dot != 2) return -1;
    std::string extension = file_name.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension != ".wav") return -1;
    int value = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        char const c = file_name[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        // "1F.wav" gives 1 x 16 + 15 = 31.
        value = value * 16 + digit;
    }
    return value;
}

// Adds to the numbers already registered, and a number found again gets the new path. A folder
// that cannot be opened changes nothing.
int MusicMods::scan(std::string const& folder) {
    std::error_code ec;
    fs::directory_iterator it(utf8_path(folder), ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            int const number = replacement_number(it->path().filename().string());
            // 0 has to stay out because current and held use it for none; the upper bound also
            // keeps clear of the commands 0xF0 and 0xF1.
            if (number < 0x01 || number > 0x29) continue;
            std::string const path = it->path().string();
            std::string error;
            if (check_wav_file(path, &error)) {
                files[static_cast<std::uint8_t>(number)] = path;
            } else {
                log_msg(LogLevel::Warning, "music", "not using %s: %s", path.c_str(),
                        error.c_str());
            }
        }
    }
    // Counts files alone; tracks given through set_track are not in the number.
    return static_cast<int>(files.size());
}

// The file entry goes because track evicts decoded tracks that have one; a track given here could
// not be decoded again.
void MusicMods::set_track(std::uint8_t number, Track track) {
    files.erase(number);
    tracks[number] = std::move(track);
}

bool MusicMods::has(std::uint8_t number) const {
    return files.count(number) != 0 || tracks.count(number) != 0;
}

// A copy of the present state: after a later change to files or tracks, call it again to bring the
// machine up to date.
void MusicMods::attach(Machine& machine) const {
    for (std::size_t i = 0; i < std::size(machine.music_replaced); ++i)
        machine.music_replaced[i] = has(static_cast<std::uint8_t>(i)) ? 1 : 0;
}

// Looks among the decoded tracks first and then decodes the registered file. The pointer is good
// until its entry is evicted by a later call that decodes another track, so take it anew for each
// frame.
Track const* MusicMods::track(std::uint8_t number) {
    auto const found = tracks.find(number);
    if (found != tracks.end()) return &found->second;
    auto const file = files.find(number);
    if (file == files.end()) return nullptr;
    std::string const path = file->second;
    // Only tracks that can be decoded again go; the playing and held ones stay.
    std::erase_if(tracks, [this](auto const& entry) {
        return entry.first != current && entry.first != held && files.count(entry.first) != 0;
    });
    std::vector<std::uint8_t> bytes;
    Track decoded;
    std::string error;
    if (!read_wav_file(path, bytes, &error) || !decode_wav(bytes, kOutputRate, decoded, &error)) {
        log_msg(LogLevel::Warning, "music", "cannot use %s: %s", path.c_str(),
                error.empty() ? "cannot read it" : error.c_str());
        // Unregistered, so has denies the number and the failing file is not tried again at each
        // request.
        files.erase(number);
        return nullptr;
    }
    std::string const loop_file = loop_path(path);
    std::vector<std::uint8_t> loop_bytes;
    // Having no loop file is normal and passes without a warning; one that is there wins over the
    // WAV's own loop points.
    if (read_file(loop_file, loop_bytes)) {
        // The rate field of a file whose format chunk comes first.
        std::uint32_t const rate = bytes.size() >= 28 ? le32(bytes.data() + 24) : 0;
        std::string const text(loop_bytes.begin(), loop_bytes.end());
        if (rate == 0 || !apply_loop_text(text, rate, kOutputRate, decoded)) {
            log_msg(LogLevel::Warning, "music",
                    "ignoring %s: expected \"<first frame> [<last frame>]\"", loop_file.c_str());
        }
    }
    log_msg(LogLevel::Info, "music", "loaded %s (%.1f s%s)", path.c_str(),
            static_cast<double>(decoded.frames) / kOutputRate, decoded.loop ? ", loops" : "");
    Track& stored = tracks[number];
    stored = std::move(decoded);
    return &stored;
}

// 0xF1 stops at once and 0xF0 fades out; other values name a piece of music. The two commands are
// tested before has, so they are not looked up as tracks.
void MusicMods::on_request(std::uint8_t request) {
    if (request == 0xF1) {
        held = 0;
        current = 0;
        fade_length = 0;
        return;
    }
    if (request == 0xF0) {
        // A second 0xF0 during a fade does not restart it, and one with nothing playing has no
        // effect.
        if (current != 0 && fade_length == 0) {
            fade_length = kFadeFrames;
            fade_left = static_cast<std::int32_t>(kFadeFrames);
        }
        return;
    }
    if (has(request)) {
        log_msg(LogLevel::Info, "music", "the game asks for music %02X: playing %02X.wav instead",
                request, request);
        // These are set before track is called, so the piece that played until now is no longer
        // kept and can be freed before the new one is decoded.
        current = request;
        fade_length = 0;
        position = 0;
        held = 0;
        if (track(request) == nullptr) current = 0;
        return;
    }
    log_msg(LogLevel::Info, "music", "the game asks for music %02X", request);
    // The interrupted number moves to held, which keeps its decoded track from eviction, and
    // position stays where it was. If nothing was playing, an earlier held number remains.
    if (current != 0) held = current;
    current = 0;
    fade_length = 0;
}

// Requests come first, so a new piece is heard from the frame that asked for it. The queue is
// emptied even when nothing plays, or old requests would be handled again.
void MusicMods::after_frame(Machine& machine, std::uint64_t first) {
    for (std::uint8_t const request : machine.music_requests) on_request(request);
    machine.music_requests.clear();
    if (current == 0) return;
    // The game's sound code sets this byte while its own music must not be covered.
    if (machine.z80_ram[0x1C10] != 0) return;
    Track const* t = track(current);
    if (t == nullptr) {
        current = 0;
        return;
    }
    std::vector<std::int16_t>& audio = machine.audio;
    std::uint64_t const n = audio.size();
    // A left and right pair must fit; otherwise nothing is mixed and position does not move.
    if (first + 1 >= n) return;
    float const base = static_cast<float>(level) / 100.0f;
    for (;;) {
        // The jump back comes before the end test, because a loop that reaches the end of the
        // track would otherwise stop there.
        if (t->loop && position >= t->loop_end) position = t->loop_start;
        // A position from a block may lie past any track: it ends the piece.
        if (position >= t->frames) {
            current = 0;
            return;
        }
        float gain = base;
        if (fade_length != 0) {
            // The gain falls in a straight line with the frames left: the first frame has the full
            // level, and halfway through a level of 58 gives about 0.29. The fade ends at the last
            // count without mixing it.
            std::int32_t const left = fade_left;
            if (left <= 1) {
                fade_left = left > 0 ? 0 : left;
                current = 0;
                fade_length = 0;
                return;
            }
            fade_left = left - 1;
            gain = static_cast<float>(left) / static_cast<float>(fade_length) * base;
        }
        for (std::uint64_t side = 0; side < 2; ++side) {
            float const mixed = static_cast<float>(t->samples[2 * position + side]) * gain;
            audio[first + side] = add_saturated(audio[first + side], mixed);
        }
        position += 1;
        // The next pair would need first + 2 and first + 3. With 8 samples and first at 4, pairs
        // 4-5 and 6-7 are mixed and the loop ends.
        if (first + 3 >= n) return;
        first += 2;
    }
}

// Values are stored lowest byte first, so a block reads the same on any host. Offsets here and in
// load_position must change together.
std::vector<std::uint8_t> MusicMods::save_position() const {
    std::vector<std::uint8_t> block(kPositionBytes, 0);
    auto put = [&block](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            block[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // load_position takes no block with another first byte.
    block[0] = 1;
    block[1] = current;
    block[2] = held;
    // Position fills bytes 3 to 10; bytes 11 to 18 stay zero and are not read back.
    put(3, position, 8);
    put(19, fade_length, 4);
    put(23, static_cast<std::uint32_t>(fade_left), 4);
    return block;
}

// Needs the files or tracks registered beforehand, because the last line looks up the current
// number and drops it when nothing is found.
void MusicMods::load_position(std::vector<std::uint8_t> const& block) {
    if (block.size() != kPositionBytes || block[0] != 1) return;
    auto get = [&block](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{block[at + static_cast<std::size_t>(i)]} << (8 * i);
        return value;
    };
    current = block[1];
    held = block[2];
    position = get(3, 8);
    fade_length = static_cast<std::uint32_t>(get(19, 4));
    fade_left = static_cast<std::int32_t>(static_cast<std::uint32_t>(get(23, 4)));
    // A shared state file must not lift the fade's gain above the level.
    if (fade_left < 0) fade_left = 0;
    // A fade_length of 100 with 500 frames left becomes 100 left, a gain factor of 1 and not 5.
    if (static_cast<std::uint32_t>(fade_left) > fade_length)
        fade_left = static_cast<std::int32_t>(std::min<std::uint32_t>(fade_length, INT32_MAX));
    // Decodes the track now if needed, so a file that has gone missing is noticed here.
    if (current != 0 && track(current) == nullptr) current = 0;
}

}  // namespace quarvel::audio
