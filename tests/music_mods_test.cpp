// WAV decoding, loop texts and the replacement music player. Files of every
// accepted form are also written by libsndfile, whose float samples give the
// reference output.
#include "runtime/music_mods.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/sample_mods.h"
#include "runtime/system.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_reads.h"

namespace {

namespace fs = std::filesystem;
using quarvel::Machine;
using quarvel::audio::MusicMods;
using quarvel::audio::Track;
using quarvel::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Kept as a double because the rate need not be a whole number. A WAV header holds whole rates, so
// the tests either cut it down, which keeps the ratio of source rate to output rate at or below 1,
// or round it and allow for the ratio.
constexpr double kRate = quarvel::audio::kOutputRate;

// Sets the log level once before the first test. GoogleTest takes ownership of the environment it
// is given, so nothing here deletes it. Tests that need warnings raise the level through
// warnings_of, which returns it to Error.
class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// Writes the low 16 bits, low byte first, as RIFF files store numbers; higher bits are dropped. A
// negative sample cast to unsigned keeps its bit pattern: -10 becomes F6 FF.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One chunk to be written by riff. Setting `declared` lets the header disagree with the body:
// {"data", data, 1000000} writes a size of 1,000,000 in front of the few bytes that are really
// there.
struct Chunk {
    std::string id;
    Bytes body;
    std::int64_t declared = -1;  // -1: the body's size
};

// A RIFF WAVE file of the chunks, each padded to an even size.
Bytes riff(std::vector<Chunk> const& chunks) {
    // The RIFF size at byte 4 stays 0 in every file built here, and the decoder is expected to
    // accept that. The chunks start at byte 12.
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (Chunk const& c : chunks) {
        b.insert(b.end(), c.id.begin(), c.id.end());
        put32(b, c.declared < 0 ? static_cast<std::uint32_t>(c.body.size())
                                : static_cast<std::uint32_t>(c.declared));
        b.insert(b.end(), c.body.begin(), c.body.end());
        // The pad byte is not part of the size written in the header. A one-byte body is declared
        // as 1 and takes two bytes, and a reader that forgets the pad looks for the next header
        // one byte too early.
        if (c.body.size() % 2 != 0) b.push_back(0);
    }
    return b;
}

// Builds the body of a format chunk: code at 0, channels at 2, rate at 4, bytes a second at 8,
// bytes a frame at 12, bits at 14. `size` picks the variant: 14 cuts off the bits, 16 is the plain
// form, 18 adds the extension's length, 40 the whole extension. In a file that starts with this
// chunk the rate lies at byte 12 + 8 + 4 = 24, which the loop file tests depend on.
Bytes fmt_body(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
               std::size_t size = 16, std::uint32_t sub_format = 1) {
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, channels * bits / 8);
    put16(b, bits);
    if (size >= 18) put16(b, static_cast<std::uint32_t>(size - 18));
    if (size >= 40) {
        // The extension: valid bits, a speaker mask of 3 for front left and right, then the
        // sub-format, whose first two bytes are the encoding code. The other 14 bytes are filler,
        // not the standard identifier, so the accepted 40-byte cases also show that the decoder
        // does not ask for the standard ending. The sum is 18 + 2 + 4 + 2 + 14 = 40.
        put16(b, bits);
        put32(b, 3);
        put16(b, sub_format);
        for (int i = 0; i < 14; ++i) b.push_back(0x11);
    }
    // Cuts or extends the body to the size asked for; for 14 this removes the two bytes of the
    // bits field.
    b.resize(size, 0);
    return b;
}

Bytes pcm16(std::vector<std::int16_t> const& values) {
    Bytes b;
    for (std::int16_t v : values) put16(b, static_cast<std::uint16_t>(v));
    return b;
}

Bytes smpl_body(std::uint32_t loops, std::uint32_t start, std::uint32_t end,
                std::size_t size = 60) {
    // The sampler header takes 36 bytes with the loop count at byte 28, and one loop record of 24
    // bytes follows, 60 in all. The record is written even for a count of 0, so in that case the
    // count alone must turn the loop off. A `size` of 59 cuts the record's last byte.
    Bytes b(36, 0);
    b[28] = static_cast<std::uint8_t>(loops);
    put32(b, 0);      // cue point id at 36
    put32(b, 0);      // type at 40
    put32(b, start);  // 44
    put32(b, end);    // 48
    put32(b, 0);      // fraction
    put32(b, 0);      // play count
    b.resize(size, 0);
    return b;
}

// The decoder's own arithmetic on one channel's reference values.
std::int16_t reference(std::vector<float> const& channel, std::uint64_t i, double step) {
    // `step` is source frames per output frame. The position is worked out from i each time
    // instead of being added up, so rounding does not build up along the track. With a step of
    // 0.5, output frame 3 lies at 1.5, halfway between source frames 1 and 2. The casts to float
    // matter: the results are compared with the decoder's bit for bit.
    double const u = static_cast<double>(i) * step;
    auto const j = static_cast<std::uint64_t>(u);
    auto const frac = static_cast<float>(u - static_cast<double>(j));
    float const a = channel[j];
    // The last source frame has no successor, so it is blended with itself.
    float const b = channel[std::min<std::uint64_t>(j + 1, channel.size() - 1)];
    float v = a * (1.0f - frac) + b * frac;
    // Clamping comes before scaling, so a float sample of 1.5 gives 32767 instead of overflowing
    // the cast. The scale is 32767 on both sides, which makes -1.0 come out as -32767 and not
    // -32768.
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::round(v * 32767.0f));
}

// Returns the decoder's sentence, or an empty text when the bytes decode, so one column of a case
// table can hold both outcomes.
std::string decode_error(Bytes const& bytes) {
    Track track;
    std::string error;
    if (quarvel::audio::decode_wav(bytes, kRate, track, &error)) return "";
    return error;
}

// ---- the decoder ----

TEST(DecodeWavTest, ErrorCases) {
    Bytes const one_frame = pcm16({100, -100});
    struct Case {
        char const* name;
        Bytes bytes;
        char const* error;
    };
    // Some rows fix which fault is named when there are several. A bare header lacks both chunks
    // and gets "no audio data", so missing data is named ahead of a missing format; a 12-bit file
    // at 999 Hz gets the sample size sentence ahead of the rate one. The 11-byte row is one byte
    // short of the RIFF header. For the half hour, 1,900,000 one-byte frames at 1000 Hz last 1900
    // seconds against a bound of 1800.
    Case const cases[] = {
        {"too short", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "not a WAV file"},
        {"not RIFF",
         Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0},
         "not a WAV file"},
        {"header only", riff({}), "no audio data"},
        {"no data chunk", riff({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"LIST", Bytes(8, 0)}}),
         "no audio data"},
        {"no format chunk", riff({{"data", one_frame}}),
         "unsupported encoding (only PCM and float WAV)"},
        {"format chunk under 16 bytes",
         riff({{"fmt ", fmt_body(1, 2, 44100, 16, 14)}, {"data", one_frame}}),
         "unsupported encoding (only PCM and float WAV)"},
        {"A-law", riff({{"fmt ", fmt_body(6, 1, 8000, 8)}, {"data", one_frame}}),
         "unsupported encoding (only PCM and float WAV)"},
        {"extensible with 18 bytes",
         riff({{"fmt ", fmt_body(0xFFFE, 2, 44100, 16, 18)}, {"data", one_frame}}),
         "unsupported encoding (only PCM and float WAV)"},
        {"no channels", riff({{"fmt ", fmt_body(1, 0, 44100, 16)}, {"data", one_frame}}),
         "bad format chunk"},
        {"rate 0", riff({{"fmt ", fmt_body(1, 2, 0, 16)}, {"data", one_frame}}),
         "bad format chunk"},
        {"12-bit PCM", riff({{"fmt ", fmt_body(1, 2, 44100, 12)}, {"data", one_frame}}),
         "unsupported sample size"},
        {"64-bit float", riff({{"fmt ", fmt_body(3, 1, 44100, 64)}, {"data", Bytes(8, 0)}}),
         "unsupported float sample size"},
        {"less than one frame", riff({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", pcm16({5})}}),
         "no audio data"},
        {"one frame at a higher rate",
         riff({{"fmt ", fmt_body(1, 2, 96000, 16)}, {"data", one_frame}}), "no audio data"},
        {"more than 30 minutes",
         riff({{"fmt ", fmt_body(1, 1, 1000, 8)}, {"data", Bytes(1'900'000, 128)}}),
         "it would decode to more than 30 minutes of audio"},
        // 120 bytes at 5 Hz would ask for a million output frames.
        {"rate 5", riff({{"fmt ", fmt_body(1, 1, 5, 8)}, {"data", Bytes(76, 128)}}),
         "unsupported sample rate (at least 1000 Hz)"},
        {"rate 1 for 4000 bytes", riff({{"fmt ", fmt_body(1, 1, 1, 16)}, {"data", Bytes(4000, 0)}}),
         "unsupported sample rate (at least 1000 Hz)"},
        {"rate 999", riff({{"fmt ", fmt_body(1, 2, 999, 16)}, {"data", one_frame}}),
         "unsupported sample rate (at least 1000 Hz)"},
        {"a bad size before a low rate",
         riff({{"fmt ", fmt_body(1, 2, 999, 12)}, {"data", one_frame}}), "unsupported sample size"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(decode_error(c.bytes), c.error) << c.name;
    }
    // A failed decode leaves the track as it was.
    Track track;
    // Values that no decode of these cases would give, so a track that was cleared or partly
    // filled before the failure shows.
    track.frames = 7;
    track.samples.assign(14, 3);
    std::string error;
    // Index 4 is the "no format chunk" row; a row put in above it changes which failure is tested
    // here. The second call passes no error text to show that a caller may leave it out.
    EXPECT_FALSE(quarvel::audio::decode_wav(cases[4].bytes, kRate, track, &error));
    EXPECT_EQ(track.frames, 7u);
    EXPECT_EQ(track.samples, std::vector<std::int16_t>(14, 3));
    EXPECT_FALSE(quarvel::audio::decode_wav(cases[4].bytes, kRate, track, nullptr));
}

TEST(DecodeWavTest, ChunkLayoutCases) {
    // Two frames at the output rate decode one to one.
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const data = pcm16({1000, -1000, 2000, -2000});
    struct Case {
        char const* name;
        Bytes bytes;
        std::vector<std::int16_t> first_frame;
    };
    Bytes odd = Bytes{'x'};
    // Each row holds the same two frames and must give the same first frame. The junk row needs
    // the pad byte skipped to find the format chunk. In the last row the header promises 1,000,000
    // bytes where 8 follow, and the decoder has to use the 8.
    Case const cases[] = {
        {"usual order", riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", data}}), {1000, -1000}},
        {"format after data",
         riff({{"data", data}, {"fmt ", fmt_body(1, 2, rate, 16)}}),
         {1000, -1000}},
        {"odd chunk with a pad byte",
         riff({{"junk", odd}, {"fmt ", fmt_body(1, 2, rate, 16)}, {"data", data}}),
         {1000, -1000}},
        {"extensible PCM with 40 bytes",
         riff({{"fmt ", fmt_body(0xFFFE, 2, rate, 16, 40)}, {"data", data}}),
         {1000, -1000}},
        {"data declared past the end",
         riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", data, 1000000}}),
         {1000, -1000}},
    };
    for (Case const& c : cases) {
        Track track;
        std::string error;
        ASSERT_TRUE(quarvel::audio::decode_wav(c.bytes, kRate, track, &error)) << c.name << error;
        // The rate in the file is the output rate cut to a whole number, so the output can come
        // out longer than the source but not shorter. That is why a lower bound is tested and not
        // an exact count.
        ASSERT_GE(track.frames, 1u) << c.name;
        ASSERT_EQ(track.samples.size(), 2 * track.frames) << c.name;
        // A 16-bit value is divided by 32768 and scaled by 32767, so 1000 becomes 999.97 before
        // rounding. The tolerance of half a step allows for that rounding.
        EXPECT_NEAR(track.samples[0], c.first_frame[0] * 32767.0 / 32768.0, 0.5) << c.name;
        EXPECT_NEAR(track.samples[1], c.first_frame[1] * 32767.0 / 32768.0, 0.5) << c.name;
        EXPECT_FALSE(track.loop) << c.name;
    }
}

TEST(DecodeWavTest, ValuesAndChannels) {
    auto const rate = static_cast<std::uint32_t>(kRate);
    struct Case {
        char const* name;
        Bytes bytes;
        std::int16_t left, right;
    };
    // The float's bits are copied into an integer and written low byte first. 1.5 lies beyond full
    // scale and must clamp; -0.25 * 32767 = -8191.75 rounds to -8192.
    Bytes float_data;
    for (float f : {1.5f, -0.25f}) {
        std::uint32_t raw;
        std::memcpy(&raw, &f, 4);
        put32(float_data, raw);
    }
    Bytes six;
    for (std::int16_t v : {100, 200, 300, 400, 500, 600}) put16(six, static_cast<std::uint16_t>(v));
    // The expected values follow from value / full scale * 32767. Eight-bit samples are centred on
    // 128, so 255 gives 127 / 128 * 32767 = 32511. The 24-bit bytes FF FF 3F are 4194303 of
    // 8388608, or 16383.496, which rounds down to 16383; the 32-bit value is exactly one half, and
    // 16383.5 rounds away from zero to 16384.
    Case const cases[] = {
        {"16-bit -32768", riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({-32768, 0})}}),
         -32767, 0},
        {"8-bit 0 and 128", riff({{"fmt ", fmt_body(1, 2, rate, 8)}, {"data", Bytes{0, 128}}}),
         -32767, 0},
        {"8-bit 255", riff({{"fmt ", fmt_body(1, 1, rate, 8)}, {"data", Bytes{255}}}), 32511,
         32511},
        {"float 1.5 clamps", riff({{"fmt ", fmt_body(3, 2, rate, 32)}, {"data", float_data}}),
         32767, -8192},
        {"24-bit",
         riff({{"fmt ", fmt_body(1, 2, rate, 24)},
               {"data", Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x3F}}}),
         -32767, 16383},
        {"32-bit", riff({{"fmt ", fmt_body(1, 1, rate, 32)}, {"data", Bytes{0, 0, 0, 0x40}}}),
         16384, 16384},
        {"mono feeds both sides",
         riff({{"fmt ", fmt_body(1, 1, rate, 16)}, {"data", pcm16({-500})}}), -500, -500},
        {"six channels use the first two",
         riff({{"fmt ", fmt_body(1, 6, rate, 16)}, {"data", six}}), 100, 200},
    };
    for (Case const& c : cases) {
        Track track;
        std::string error;
        ASSERT_TRUE(quarvel::audio::decode_wav(c.bytes, kRate, track, &error)) << c.name << error;
        // Frame 0 falls exactly on source frame 0, so no neighbour is blended in and the
        // conversion alone is tested.
        EXPECT_EQ(track.samples[0], c.left) << c.name;
        EXPECT_EQ(track.samples[1], c.right) << c.name;
    }
}

TEST(DecodeWavTest, FrameCountAtAnotherRate) {
    for (std::uint64_t frames : {1ull, 2ull, 441ull, 4410ull, 44101ull}) {
        std::vector<std::int16_t> values(2 * frames, 7);
        Bytes const bytes = riff({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", pcm16(values)}});
        Track track;
        ASSERT_TRUE(quarvel::audio::decode_wav(bytes, kRate, track, nullptr)) << frames;
        // The division is written in the same shape as in the libsndfile test, frames over step.
        // Multiplying by the output rate first could round to another double and, near a whole
        // number, cut to another count.
        auto const expected =
            static_cast<std::uint64_t>(static_cast<double>(frames) / (44100.0 / kRate));
        EXPECT_EQ(track.frames, expected) << frames;
    }
}

TEST(DecodeWavTest, SamplerLoopCases) {
    // 100 source frames at the output rate: frames map one to one.
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const data = pcm16(std::vector<std::int16_t>(200, 1));
    struct Case {
        char const* name;
        Bytes smpl;
        bool loop;
        std::uint64_t start, end;
    };
    // A sampler chunk stores the last frame of the loop, while a Track stores the frame after it,
    // so 10 to 19 becomes 10 to 20. An end of 5000 is cut to the 100 frames there are. A start of
    // 100 is already outside, since the frames are 0 to 99, and an end equal to the start gives no
    // loop.
    Case const cases[] = {
        {"a loop", smpl_body(1, 10, 19), true, 10, 20},
        {"end included at the last frame", smpl_body(1, 0, 99), true, 0, 100},
        {"end past the data", smpl_body(1, 50, 5000), true, 50, 100},
        {"end not after start", smpl_body(1, 30, 30), false, 0, 0},
        {"start outside the data", smpl_body(1, 100, 150), false, 0, 0},
        {"no loops", smpl_body(0, 10, 19), false, 0, 0},
        {"59 bytes", smpl_body(1, 10, 19, 59), false, 0, 0},
    };
    for (Case const& c : cases) {
        // The sampler chunk stands before the data, so its loop has to be held against a length
        // that comes later in the file.
        Bytes const bytes =
            riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"smpl", c.smpl}, {"data", data}});
        Track track;
        ASSERT_TRUE(quarvel::audio::decode_wav(bytes, kRate, track, nullptr)) << c.name;
        EXPECT_EQ(track.frames, 100u) << c.name;
        EXPECT_EQ(track.loop, c.loop) << c.name;
        // Without a loop the bounds are not compared, so the zeros in those rows claim nothing
        // about the fields.
        if (c.loop) {
            EXPECT_EQ(track.loop_start, c.start) << c.name;
            EXPECT_EQ(track.loop_end, c.end) << c.name;
        }
    }
}

// ---- against libsndfile ----

struct SndForm {
    char const* name;
    int format;
    int channels;
    int rate;
};

// libsndfile writes a file in each form and reads it back as floats; decode_wav then decodes the
// same file, and each output sample must equal what reference() makes of those floats. The values
// read back are used, not the ones written, because storing them as PCM has already rounded them.
TEST(DecodeWavTest, MatchesLibsndfileFiles) {
    TempDir dir("music_mods_sndfile");
    SndForm const forms[] = {
        {"pcm 8 stereo 22050", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 22050},
        {"pcm 16 mono 44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100},
        {"pcm 24 stereo 48000", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000},
        {"pcm 32 stereo 32000", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 32000},
        {"float stereo 44100", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100},
        {"extensible pcm 16 three channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 3, 44100},
        {"extensible float stereo", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 96000},
    };
    constexpr int kFrames = 3000;
    int index = 0;
    for (SndForm const& form : forms) {
        std::string const path = dir.folder() + "form" + std::to_string(index++) + ".wav";
        SF_INFO info{};
        info.samplerate = form.rate;
        info.channels = form.channels;
        info.format = form.format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << form.name << sf_strerror(nullptr);
        std::vector<float> written(static_cast<std::size_t>(kFrames * form.channels));
        for (int i = 0; i < kFrames; ++i) {
            // Each channel gets its own frequency, and the first another offset than the rest, so
            // swapped or mixed channels show up as mismatches. The peak is 0.9 + 0.05 = 0.95,
            // which keeps clipping out of the comparison.
            for (int c = 0; c < form.channels; ++c) {
                written[static_cast<std::size_t>(i * form.channels + c)] =
                    0.9f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(c + 1)) +
                    (c == 0 ? 0.05f : -0.05f);
            }
        }
        // The index was already raised when the path was built, so 1 means the first form, the
        // 8-bit file at 22050 Hz. The same test further down picks out the same file.
        if (index == 1) {
            // A loop in the sampler chunk, read back from the bytes below.
            SF_INSTRUMENT inst{};
            inst.loop_count = 1;
            inst.loops[0].mode = SF_LOOP_FORWARD;
            inst.loops[0].start = 500;
            inst.loops[0].end = 1500;
            EXPECT_EQ(sf_command(out, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
        }
        ASSERT_EQ(sf_writef_float(out, written.data(), kFrames), kFrames) << form.name;
        // Closing completes the file, so it has to happen before the path is opened for reading.
        sf_close(out);

        SF_INFO read_info{};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &read_info);
        ASSERT_NE(in, nullptr) << form.name;
        std::vector<float> read(static_cast<std::size_t>(kFrames * form.channels));
        ASSERT_EQ(sf_readf_float(in, read.data(), kFrames), kFrames) << form.name;
        sf_close(in);
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        // A mono file has only channel 0, which then feeds both sides; files with two or three
        // channels use channel 1 on the right.
        int const right_channel = std::min(1, form.channels - 1);
        for (int i = 0; i < kFrames; ++i) {
            left[static_cast<std::size_t>(i)] = read[static_cast<std::size_t>(i * form.channels)];
            right[static_cast<std::size_t>(i)] =
                read[static_cast<std::size_t>(i * form.channels + right_channel)];
        }

        Bytes bytes;
        ASSERT_TRUE(quarvel::audio::read_file(path, bytes));
        std::string error;
        EXPECT_TRUE(quarvel::audio::check_wav_file(path, &error)) << form.name << error;
        Track track;
        ASSERT_TRUE(quarvel::audio::decode_wav(bytes, kRate, track, &error)) << form.name << error;
        double const step = form.rate / kRate;
        ASSERT_EQ(track.frames, static_cast<std::uint64_t>(kFrames / step)) << form.name;
        // Counting the mismatches gives one failure for a form instead of one for each of
        // thousands of frames. The comparison is exact, so a change to the decoder's order of
        // float operations needs the same change in reference().
        int mismatches = 0;
        for (std::uint64_t i = 0; i < track.frames; ++i) {
            if (track.samples[2 * i] != reference(left, i, step) ||
                track.samples[2 * i + 1] != reference(right, i, step))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << form.name;

        if (index == 1) {
            // The loop as the file holds it: start and inclusive end at bytes 44 and 48.
            char const tag[] = {'s', 'm', 'p', 'l'};
            // The chunk is found by its tag, and the 8 added below skip the tag and the size, so
            // the offsets given to u32 count from the start of the body as in smpl_body.
            auto const smpl = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
            ASSERT_NE(smpl, bytes.end());
            auto const at = static_cast<std::size_t>(smpl - bytes.begin()) + 8;
            auto const u32 = [&](std::size_t o) {
                return static_cast<std::uint32_t>(bytes[at + o] | bytes[at + o + 1] << 8 |
                                                  bytes[at + o + 2] << 16 |
                                                  bytes[at + o + 3] << 24);
            };
            ASSERT_TRUE(track.loop);
            // The expected bounds come from the numbers the file holds, not from the 500 and 1500
            // handed to the library. The stored end is the last frame played, so 1 is added before
            // it is brought to the output rate; adding it afterwards would give another frame
            // count at 22050 Hz.
            EXPECT_EQ(track.loop_start, static_cast<std::uint64_t>(u32(44) / step));
            EXPECT_EQ(track.loop_end, static_cast<std::uint64_t>((u32(48) + 1.0) / step));
        }
    }
}

// Every case is judged twice, by check_wav_file from a file and by decode_wav from the same bytes,
// and both must give the same sentence. A difference would let a scan accept a file that its first
// request then drops, or refuse one that would have played.
TEST(CheckWavFileTest, AgreesWithTheDecoder) {
    TempDir dir("music_mods_check");
    auto const rate = static_cast<std::uint32_t>(kRate);
    struct Case {
        char const* name;
        Bytes bytes;
        char const* error;
    };
    // The rows at 999 and 1000 Hz stand on either side of the lowest accepted rate. The partial
    // frame is one 16-bit value where a stereo frame needs two.
    Case const cases[] = {
        {"good", riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1, 2})}}), ""},
        {"format after data", riff({{"data", pcm16({1, 2})}, {"fmt ", fmt_body(1, 2, rate, 16)}}),
         ""},
        {"extensible 40",
         riff({{"fmt ", fmt_body(0xFFFE, 2, rate, 16, 40)}, {"data", pcm16({1, 2})}}), ""},
        {"extensible 18",
         riff({{"fmt ", fmt_body(0xFFFE, 2, rate, 16, 18)}, {"data", pcm16({1, 2})}}),
         "unsupported encoding (only PCM and float WAV)"},
        {"short", Bytes{'R', 'I', 'F', 'F'}, "not a WAV file"},
        {"header only", riff({}), "no audio data"},
        {"no data", riff({{"fmt ", fmt_body(1, 2, rate, 16)}}), "no audio data"},
        {"partial frame", riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1})}}),
         "no audio data"},
        {"bad bits", riff({{"fmt ", fmt_body(1, 2, rate, 20)}, {"data", pcm16({1, 2})}}),
         "unsupported sample size"},
        {"rate 999", riff({{"fmt ", fmt_body(1, 2, 999, 16)}, {"data", pcm16({1, 2})}}),
         "unsupported sample rate (at least 1000 Hz)"},
        {"rate 1000", riff({{"fmt ", fmt_body(1, 2, 1000, 16)}, {"data", pcm16({1, 2})}}), ""},
        {"one frame at a higher rate",
         riff({{"fmt ", fmt_body(1, 2, 96000, 16)}, {"data", pcm16({1, 2})}}), "no audio data"},
        // One frame past half an hour at 1000 Hz.
        {"more than 30 minutes",
         riff({{"fmt ", fmt_body(1, 1, 1000, 8)}, {"data", Bytes(1'800'001, 128)}}),
         "it would decode to more than 30 minutes of audio"},
    };
    int index = 0;
    for (Case const& c : cases) {
        std::string const path = dir.folder() + std::to_string(index++) + ".wav";
        quarvel::testing::write_file(path, std::string(c.bytes.begin(), c.bytes.end()));
        std::string error;
        bool const ok = quarvel::audio::check_wav_file(path, &error);
        EXPECT_EQ(ok ? "" : error, std::string(c.error)) << c.name;
        EXPECT_EQ(decode_error(c.bytes), c.error) << c.name;
    }
    std::string error;
    // A missing file concerns the check alone, since the decoder is handed bytes that have already
    // been read.
    EXPECT_FALSE(quarvel::audio::check_wav_file(dir.folder() + "missing.wav", &error));
    EXPECT_EQ(error, "cannot read it");
}

// The bytes of chunks as a file holds them, without the RIFF header.
Bytes chunk_bytes(std::vector<Chunk> const& chunks) {
    Bytes const file = riff(chunks);
    // Drops the 12 bytes "RIFF", size and "WAVE", so the chunks can be appended to a file that
    // already has a header.
    return Bytes(file.begin() + 12, file.end());
}

// Writes `head`, then zero bytes up to `hole_end` (a hole in the file, read
// as empty chunks of eight header bytes), then `tail`; returns the same bytes.
Bytes write_holed_wav(fs::path const& path, Bytes const& head, std::uint64_t hole_end,
                      Bytes const& tail) {
    quarvel::testing::write_file(path, std::string(head.begin(), head.end()));
    // `hole_end` is an offset from the start of the file, not the length of the hole, so callers
    // add the size of the head. Eight zero bytes read as an empty tag and a size of 0, which is
    // one empty chunk; the hole must therefore be a multiple of 8 long for the tail to start where
    // a header is expected.
    fs::resize_file(path, hole_end);
    // Append mode puts the tail behind the hole. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before a caller opens the file.
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<char const*>(tail.data()),
               static_cast<std::streamsize>(tail.size()));
    Bytes bytes = head;
    bytes.resize(hole_end, 0);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The most chunk headers a file may hold.
constexpr std::uint64_t kChunkLimit = quarvel::audio::kMaxWavChunks;
static_assert(kChunkLimit == 4096, "the sentence below names the limit");
constexpr char kTooManyChunks[] = "file has too many chunks to be a supported WAV (at most 4096)";

// `count` chunks of 59 bytes each, padded to 60: 68 bytes a chunk, so that
// their headers fall across the scan's blocks at many offsets.
Bytes odd_sized_chunks(std::uint64_t count) {
    Bytes const c = chunk_bytes({{"JUNK", Bytes(59, 7)}});
    Bytes b;
    for (std::uint64_t i = 0; i < count; ++i) b.insert(b.end(), c.begin(), c.end());
    return b;
}

TEST(CheckWavFileTest, ManySmallChunksGiveTheDecodersVerdict) {
    TempDir dir("music_mods_small_chunks");
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const format = riff({{"fmt ", fmt_body(1, 2, rate, 16)}});
    Bytes const audio = riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1, 2})}});
    Bytes const data = chunk_bytes({{"data", pcm16({1, 2})}});
    Bytes tiny = format;
    Bytes const junk = odd_sized_chunks(4000);  // 272,000 bytes: several blocks of a reader
    tiny.insert(tiny.end(), junk.begin(), junk.end());
    // Empty chunks up to the limit, with room for the heads and tails below.
    constexpr std::uint64_t kHole = 8 * (kChunkLimit - 4);
    struct Case {
        char const* name;
        Bytes head;
        std::uint64_t hole;  // zero bytes after the head, a multiple of 8
        Bytes tail;
        char const* error;
    };
    // The hole is 8 * 4092 bytes, so audio with its two headers reaches 4094 and one header in the
    // tail makes 4095, still within the limit. The later format row shows that the last format
    // chunk counts: its 999 Hz refuses a file that began with a good one. In the cut row only 4 of
    // 16 format bytes follow the header, and the earlier format stays in force.
    Case const cases[] = {
        {"empty chunks after the data", audio, kHole, {}, ""},
        {"data after the empty chunks", format, kHole, data, ""},
        {"a later format after them", audio, kHole,
         chunk_bytes({{"fmt ", fmt_body(1, 2, 999, 16)}}),
         "unsupported sample rate (at least 1000 Hz)"},
        {"no data before or after them", format, kHole, {}, "no audio data"},
        {"data after odd-sized chunks", tiny, 0, data, ""},
        {"odd-sized chunks and no data", tiny, 0, {}, "no audio data"},
        {"a format cut by the end after them", audio, kHole,
         Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0}, ""},
    };
    int index = 0;
    for (Case const& c : cases) {
        fs::path const path = dir.path() / (std::to_string(index++) + ".wav");
        Bytes const bytes = write_holed_wav(path, c.head, c.head.size() + c.hole, c.tail);
        // The verdicts can be compared only if the file and the bytes in memory are the same
        // length, so this is settled first.
        ASSERT_EQ(fs::file_size(path), bytes.size()) << c.name;
        std::string error;
        bool const ok = quarvel::audio::check_wav_file(path.string(), &error);
        EXPECT_EQ(ok ? "" : error, std::string(c.error)) << c.name;
        EXPECT_EQ(decode_error(bytes), c.error) << c.name;
    }
}

TEST(CheckWavFileTest, ManySmallChunksAreReadABlockAtATime) {
    // A read call per chunk header would be about 4,000 for each file; one
    // per 4 KiB of what the walk reaches is the bound. The walk stops at the
    // header past the limit, so a file of millions of empty chunks is read
    // no further than that.
    TempDir dir("music_mods_small_reads");
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const audio = riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1, 2})}});
    Bytes tiny = audio;
    Bytes const junk = odd_sized_chunks(kChunkLimit - 2);
    tiny.insert(tiny.end(), junk.begin(), junk.end());
    struct Case {
        char const* name;
        Bytes head;
        std::uint64_t hole;
        std::uint64_t reach;  // the bytes the walk reads at most; 0: all of the file
        char const* error;
    };
    // Audio has two headers, so 4094 more reach the limit of 4096. In the last row the walk has to
    // see the 4097th header to refuse the file, and that is empty chunk 4095; hence the reach of
    // the audio plus 8 * 4095 bytes, however long the hole is.
    Case const cases[] = {
        {"empty chunks up to the limit", audio, 8 * (kChunkLimit - 2), 0, ""},
        {"odd-sized chunks up to the limit", tiny, 0, 0, ""},
        {"4 MiB of empty chunks", audio, 8u << 19, audio.size() + 8 * (kChunkLimit - 1),
         kTooManyChunks},
    };
    for (Case const& c : cases) {
        fs::path const path = dir.path() / "many.wav";
        Bytes const bytes = write_holed_wav(path, c.head, c.head.size() + c.hole, {});
        // The count is taken after the file has been written, so it covers the check alone. A
        // negative count means there is nothing to measure and the test is skipped.
        std::int64_t const before = quarvel::testing::read_calls_by_this_thread();
        if (before < 0) GTEST_SKIP() << "the kernel does not count this thread's reads";
        std::string error;
        bool const ok = quarvel::audio::check_wav_file(path.string(), &error);
        EXPECT_EQ(ok ? "" : error, std::string(c.error)) << c.name;
        std::int64_t const calls = quarvel::testing::read_calls_by_this_thread() - before;
        // For the first row the file is 48 + 8 * 4094 = 32,800 bytes, and 32,800 / 4096 = 8, so
        // fewer than 8 read calls are allowed for 4096 headers.
        std::uint64_t const reach = c.reach != 0 ? c.reach : bytes.size();
        EXPECT_LT(calls, static_cast<std::int64_t>(reach / 4096)) << c.name;
        // A count of zero would meet the bound above without showing anything, so at least one
        // read must have been counted.
        EXPECT_GT(calls, 0) << c.name;
    }
}

// Only a regular file is checked: a FIFO in the music folder would hold the
// scan until a writer came. In a child under an alarm, so a regression fails
// instead of hanging.
TEST(WavFile, WhatIsNoRegularFileIsRefusedUnread) {
    quarvel::testing::TempDir dir("wav_special");
    for (quarvel::testing::Special const kind :
         {quarvel::testing::Special::Fifo, quarvel::testing::Special::EndlessLink}) {
        std::string const path =
            dir.folder() + (kind == quarvel::testing::Special::Fifo ? "01.wav" : "02.wav");
        // Where the special file cannot be made, that kind is passed over and the other is still
        // tried.
        if (!quarvel::testing::make_special_file(kind, path, "")) continue;
        int const status = quarvel::testing::run_in_child([&] {
            std::string error;
            // The child's exit status tells the failures apart: 1 means the file was accepted, 2
            // that it was refused with another sentence.
            if (quarvel::audio::check_wav_file(path, &error)) return 1;
            return error == "not a regular file" ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << path;
    }
}

// ---- loop text ----

TEST(LoopTextTest, Cases) {
    struct Case {
        char const* name;
        char const* text;
        bool applied;
        std::uint64_t start, end;
    };
    // 1000 output frames; the source runs at half the output rate.
    Case const cases[] = {
        {"first and last", "100 199", true, 200, 400},
        {"only a first frame", " \n100", true, 200, 1000},
        {"last not after first", "100 100", true, 200, 1000},
        {"last past the end", "10 999999", true, 20, 1000},
        {"first past the end", "5000", true, 999, 1000},
        {"trailing words", "1 2 and more", true, 2, 6},
        {"no number", "loop 5", false, 7, 8},
        {"negative", "-5 10", false, 7, 8},
        {"empty", "", false, 7, 8},
        {"huge last", "0 9223372036854775807", true, 0, 1000},
    };
    // Source frames count double here, and the last one is included: "100 199" gives 200 and (199
    // + 1) * 2 = 400. A last frame that is missing or not after the first means the end of the
    // track. A first frame past the end is held at 999, so that one frame is left to loop. The
    // huge row uses the largest signed 64-bit number, where adding 1 must not wrap.
    for (Case const& c : cases) {
        Track track;
        track.frames = 1000;
        track.loop = false;
        // The bounds 7 and 8 are marks: the rows that are not applied expect them back, which
        // shows that a refused text changes nothing.
        track.loop_start = 7;
        track.loop_end = 8;
        EXPECT_EQ(quarvel::audio::apply_loop_text(c.text, kRate / 2, kRate, track), c.applied)
            << c.name;
        EXPECT_EQ(track.loop, c.applied) << c.name;
        EXPECT_EQ(track.loop_start, c.start) << c.name;
        EXPECT_EQ(track.loop_end, c.end) << c.name;
    }
    // A track without frames has no frame a loop could hold, so even a well-formed text is
    // refused.
    Track empty;
    EXPECT_FALSE(quarvel::audio::apply_loop_text("1 2", kRate, kRate, empty));
}

// ---- the music player ----

// A WAV file at the output rate whose left and right samples are `value` and -`value`.
std::string write_track(fs::path const& path, std::int16_t value, std::size_t frames = 100,
                        bool format_first = true) {
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < frames; ++i) {
        values.push_back(value);
        values.push_back(static_cast<std::int16_t>(-value));
    }
    // Rounded to the nearest whole rate, not cut as in the decoder tests; the loop file test works
    // out its scale with the same rounding.
    auto const rate = static_cast<std::uint32_t>(std::lround(kRate));
    std::vector<Chunk> chunks(2);
    // With `format_first` false the data chunk leads, so byte 24 of the file falls inside the
    // samples instead of on the rate.
    chunks[format_first ? 0 : 1] = Chunk{"fmt ", fmt_body(1, 2, rate, 16), -1};
    chunks[format_first ? 1 : 0] = Chunk{"data", pcm16(values), -1};
    Bytes const bytes = riff(chunks);
    fs::create_directories(path.parent_path());
    quarvel::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path.string();
}

// Both channels get the same value here, unlike the files of write_track, whose right side is
// negated. The track has no loop unless a test sets one.
Track constant_track(std::int16_t value, std::uint64_t frames) {
    Track t;
    t.frames = frames;
    t.samples.assign(2 * frames, value);
    return t;
}

// `samples` counts single values, two to a frame: a machine made with 8 has room for 4 stereo
// frames.
std::unique_ptr<Machine> silent_machine(std::size_t samples) {
    auto m = std::make_unique<Machine>();
    m->audio.assign(samples, 0);
    return m;
}

// A WAV file of `size` bytes: its header and short data chunk, then one
// chunk of another kind whose body is a hole in the file.
void write_padded_wav(fs::path const& path, std::uintmax_t size) {
    Bytes bytes = riff({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", pcm16({1, 2, 3, 4})}});
    bytes.insert(bytes.end(), {'J', 'U', 'N', 'K'});
    // At this point the bytes include the JUNK tag but not its size field, so 4 more are taken
    // off. The head is 52 bytes, and the declared size is `size` - 60, which ends the chunk
    // exactly at the end of the file.
    put32(bytes, static_cast<std::uint32_t>(
                     std::min<std::uintmax_t>(size - bytes.size() - 4, 0xFFFFFFFFu)));
    fs::create_directories(path.parent_path());
    quarvel::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
    fs::resize_file(path, size);
}

// What the warnings of `run` say, with the log opened to warnings meanwhile.
template <typename Run>
std::string warnings_of(Run run) {
    // The level is opened before the capture starts and closed after it ends, so `run` is the only
    // source of the text. Going back to Error restores what QuietLog set for the other tests.
    quarvel::log_set_level(quarvel::LogLevel::Warning);
    ::testing::internal::CaptureStderr();
    run();
    std::string const text = ::testing::internal::GetCapturedStderr();
    quarvel::log_set_level(quarvel::LogLevel::Error);
    return text;
}

TEST(WavSizeLimitTest, LargerFilesAreRefusedBeforeTheyAreRead) {
    static_assert(quarvel::audio::kMaxWavBytes == 512ull << 20);
    constexpr std::uintmax_t kLimit = quarvel::audio::kMaxWavBytes;
    std::string const sentence = "file is too large to be a supported WAV (at most 512 MiB)";
    TempDir dir("music_mods_size");

    // The scan's check: the header alone decides up to the limit.
    write_padded_wav(dir.path() / "at_limit.wav", kLimit);
    // One byte more than the limit, so the pair shows that the limit itself is still accepted.
    write_padded_wav(dir.path() / "over_limit.wav", kLimit + 1);
    std::string error;
    EXPECT_TRUE(quarvel::audio::check_wav_file((dir.path() / "at_limit.wav").string(), &error))
        << error;
    EXPECT_FALSE(quarvel::audio::check_wav_file((dir.path() / "over_limit.wav").string(), &error));
    EXPECT_EQ(error, sentence);
    fs::remove(dir.path() / "at_limit.wav");
    fs::remove(dir.path() / "over_limit.wav");

    // A music folder: the large file is not taken.
    write_padded_wav(dir.path() / "M" / "05.wav", 600ull << 20);
    MusicMods music;
    std::string const scanned = warnings_of([&] { (void)music.scan((dir.path() / "M").string()); });
    EXPECT_FALSE(music.has(0x05));
    EXPECT_NE(scanned.find("05.wav: " + sentence), std::string::npos) << scanned;

    // A file that grew after the scan is refused at its first request.
    std::string const grown = write_track(dir.path() / "G" / "06.wav", 10);
    MusicMods later;
    ASSERT_EQ(later.scan((dir.path() / "G").string()), 1);
    // The scan has already accepted the small file, so only a second size check at the request can
    // catch this one. The number is then given up: track() returns null and has() turns false.
    fs::resize_file(grown, 600ull << 20);
    Track const* track = nullptr;
    std::string const requested = warnings_of([&] { track = later.track(0x06); });
    EXPECT_EQ(track, nullptr);
    EXPECT_FALSE(later.has(0x06));
    EXPECT_NE(requested.find("cannot use " + grown + ": " + sentence), std::string::npos)
        << requested;

    // Drum samples read their files the same way.
    write_padded_wav(dir.path() / "S" / "0a.wav", 600ull << 20);
    quarvel::audio::SampleMods samples;
    std::string const sampled =
        warnings_of([&] { EXPECT_EQ(samples.scan((dir.path() / "S").string()), 0); });
    EXPECT_NE(sampled.find("0a.wav: " + sentence), std::string::npos) << sampled;
}

// Headers are counted, not bytes: a large chunk is one header. A file of more
// headers than the limit is refused by the decoder, the scan's check and the
// drum samples alike, with one sentence.
TEST(WavChunkLimitTest, MoreHeadersThanTheLimitAreRefused) {
    TempDir dir("music_mods_chunk_limit");
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const format = riff({{"fmt ", fmt_body(1, 2, rate, 16)}});
    Bytes const audio = riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1, 2})}});
    Bytes const data = chunk_bytes({{"data", pcm16({1, 2})}});
    // A format chunk, then the header of 16 MiB of padding whose body is a hole.
    constexpr std::uint32_t kLarge = 16u << 20;
    Bytes large = format;
    large.insert(large.end(), {'J', 'U', 'N', 'K'});
    put32(large, kLarge);
    struct Case {
        char const* name;
        Bytes head;
        std::uint64_t hole;  // zero bytes after the head: empty chunks, or the large body
        Bytes tail;
        char const* error;
    };
    // The counts: audio is 2 headers and 4094 empty chunks make 4096, the most accepted. Format,
    // 4095 empty chunks and the data make 4097. The large file starts with 2 headers, so 4093 more
    // and the data reach 4096, while its 16 MiB body counts for nothing. Seven bytes at the end
    // are less than a header and are not counted. Past the limit without data, the limit is named
    // and not the missing data.
    Case const cases[] = {
        {"empty chunks after the data up to the limit", audio, 8 * (kChunkLimit - 2), {}, ""},
        {"one empty chunk more", audio, 8 * (kChunkLimit - 1), {}, kTooManyChunks},
        {"the data as the last header", format, 8 * (kChunkLimit - 2), data, ""},
        {"the data as the header past the limit", format, 8 * (kChunkLimit - 1), data,
         kTooManyChunks},
        {"a part of a header after the last", audio, 8 * (kChunkLimit - 2), Bytes(7, 'x'), ""},
        {"past the limit without data", format, 8 * kChunkLimit, {}, kTooManyChunks},
        {"a large chunk up to the limit", large, kLarge + 8 * (kChunkLimit - 3), data, ""},
        {"a large chunk and one header more", large, kLarge + 8 * (kChunkLimit - 2), data,
         kTooManyChunks},
    };
    int index = 0;
    for (Case const& c : cases) {
        fs::path const path = dir.path() / (std::to_string(index++) + ".wav");
        Bytes const bytes = write_holed_wav(path, c.head, c.head.size() + c.hole, c.tail);
        std::string error;
        bool const ok = quarvel::audio::check_wav_file(path.string(), &error);
        EXPECT_EQ(ok ? "" : error, std::string(c.error)) << c.name;
        EXPECT_EQ(decode_error(bytes), c.error) << c.name;
    }

    // Drum samples decode with the same walk.
    fs::path const folder = dir.path() / "S";
    fs::create_directories(folder);
    (void)write_holed_wav(folder / "0a.wav", audio, audio.size() + 8 * (kChunkLimit - 1), {});
    (void)write_holed_wav(folder / "0b.wav", audio, audio.size() + 8 * (kChunkLimit - 2), {});
    quarvel::audio::SampleMods samples;
    // 0a holds 2 + 4095 headers and is refused; 0b holds 2 + 4094 and is the one sample taken.
    std::string const warned = warnings_of([&] { EXPECT_EQ(samples.scan(folder.string()), 1); });
    EXPECT_EQ(samples.samples.count(0x0B), 1u);
    EXPECT_NE(warned.find("cannot use " + (folder / "0a.wav").string() + ": " + kTooManyChunks),
              std::string::npos)
        << warned;
}

// A drum sample is judged by its headers before it is read whole: a sparse
// file of hundreds of MiB of empty chunks, or of hours of sound, costs a few
// blocks of reading, and gets the decoder's own sentence.
TEST(WavChunkLimitTest, DrumSamplesAreJudgedBeforeTheyAreReadWhole) {
    TempDir dir("sample_mods_unread");
    fs::path const folder = dir.path() / "S";
    fs::create_directories(folder);
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const audio = riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1, 2})}});
    (void)write_holed_wav(folder / "0c.wav", audio, 511ull << 20, {});
    Bytes head = riff({{"fmt ", fmt_body(1, 2, 44100, 16)}});
    head.insert(head.end(), {'d', 'a', 't', 'a'});
    // The head is 12 + 24 + 8 = 44 bytes, so the whole file is 511 MiB. That is just under the
    // size limit, which leaves the length of the sound as the reason to refuse it.
    std::uint64_t const data_bytes = (511ull << 20) - 44;
    put32(head, static_cast<std::uint32_t>(data_bytes));
    quarvel::testing::write_file(folder / "0d.wav", std::string(head.begin(), head.end()));
    fs::resize_file(folder / "0d.wav", head.size() + data_bytes);
    // Fifty minutes at 44.1 kHz: the decoder's half-hour bound refuses it.
    std::string long_sentence;
    // The sentence is taken from the check and then looked for in the sample scan's warning, so
    // the two cannot drift apart unnoticed.
    EXPECT_FALSE(quarvel::audio::check_wav_file((folder / "0d.wav").string(), &long_sentence));
    EXPECT_NE(long_sentence.find("30 minutes"), std::string::npos) << long_sentence;
    quarvel::audio::SampleMods samples;
    std::int64_t const before = quarvel::testing::bytes_read_by_this_thread();
    std::string const warned = warnings_of([&] { EXPECT_EQ(samples.scan(folder.string()), 0); });
    std::int64_t const read = quarvel::testing::bytes_read_by_this_thread() - before;
    // Where bytes are not counted, `before` is negative and only this bound is skipped; the
    // warnings are still tested. Two files of 511 MiB must together cost less than 4 MiB of
    // reading.
    if (before >= 0) {
        EXPECT_LT(read, std::int64_t{4} << 20) << "the files were read whole";
    }
    EXPECT_NE(warned.find("cannot use " + (folder / "0c.wav").string() + ": " + kTooManyChunks),
              std::string::npos)
        << warned;
    EXPECT_NE(warned.find("cannot use " + (folder / "0d.wav").string() + ": " + long_sentence),
              std::string::npos)
        << warned;
    EXPECT_EQ(warned.find("cannot read it"), std::string::npos) << warned;
}

// The scan refuses what the first request would: too many chunks, more than
// half an hour of audio, or data that decodes to no frame, each named as the
// scan names the files it does not take.
TEST(MusicModsTest, ScanRefusesWhatTheFirstRequestWould) {
    TempDir dir("music_mods_scan_rules");
    fs::path const folder = dir.path() / "M";
    fs::create_directories(folder);
    auto const rate = static_cast<std::uint32_t>(kRate);
    Bytes const audio = riff({{"fmt ", fmt_body(1, 2, rate, 16)}, {"data", pcm16({1, 2})}});
    (void)write_holed_wav(folder / "05.wav", audio, audio.size() + 8 * (kChunkLimit - 1), {});
    (void)write_holed_wav(folder / "08.wav", audio, audio.size() + 8 * (kChunkLimit - 2), {});
    // A format chunk and the header of a data chunk whose body is a hole.
    auto write_long = [](fs::path const& path, Bytes const& format, std::uint64_t data_bytes) {
        // The size field gets the full length and the file is then stretched by as much, so the
        // header tells the truth and the data takes no writing.
        Bytes head = riff({{"fmt ", format}});
        head.insert(head.end(), {'d', 'a', 't', 'a'});
        put32(head, static_cast<std::uint32_t>(data_bytes));
        quarvel::testing::write_file(path, std::string(head.begin(), head.end()));
        fs::resize_file(path, head.size() + data_bytes);
    };
    // 511 MiB of 16-bit stereo at 44.1 kHz: 50 minutes.
    write_long(folder / "06.wav", fmt_body(1, 2, 44100, 16), (511ull << 20) - 44);
    // Exactly half an hour of 8-bit mono at 1000 Hz, and one frame more.
    write_long(folder / "09.wav", fmt_body(1, 1, 1000, 8), 1'800'000);
    write_long(folder / "0a.wav", fmt_body(1, 1, 1000, 8), 1'800'001);
    Bytes const short_frame = riff({{"fmt ", fmt_body(1, 2, 96000, 16)}, {"data", pcm16({1, 2})}});
    quarvel::testing::write_file(folder / "07.wav",
                                 std::string(short_frame.begin(), short_frame.end()));

    MusicMods music;
    int count = 0;
    std::string const warned = warnings_of([&] { count = music.scan(folder.string()); });
    // The two taken are 08, with 2 + 4094 = 4096 headers, and 09, with 1,800,000 frames at 1000
    // Hz, exactly 1800 seconds. Both lie on their bound.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(music.has(0x08));
    EXPECT_TRUE(music.has(0x09));
    struct Refusal {
        char const* name;
        std::uint8_t number;
        char const* error;
    };
    Refusal const refusals[] = {
        {"05.wav", 0x05, kTooManyChunks},
        {"06.wav", 0x06, "it would decode to more than 30 minutes of audio"},
        {"0a.wav", 0x0A, "it would decode to more than 30 minutes of audio"},
        {"07.wav", 0x07, "no audio data"},
    };
    for (Refusal const& r : refusals) {
        EXPECT_FALSE(music.has(r.number)) << r.name;
        // The line is matched with its newline, so nothing may follow the reason.
        std::string const line =
            "[W][music] not using " + (folder / r.name).string() + ": " + r.error + "\n";
        EXPECT_NE(warned.find(line), std::string::npos) << r.name << "\n" << warned;
    }
}

TEST(MusicModsTest, ScanTakesWellNamedFiles) {
    TempDir dir("music_mods_scan");
    fs::path const a = dir.path() / "A";
    for (char const* name : {"05.WAV", "0a.wav", "5.wav", "005.wav", "00.wav", "2A.wav",
                             "05.wav.bak", "29.wav", "zz.wav"})
        write_track(a / name, 10);
    MusicMods music;
    // Taken are 05, 0a and 29: two hexadecimal digits from 01 to 29, with the extension in either
    // case. One or three digits, 00, 2A, zz and a further suffix are passed over.
    EXPECT_EQ(music.scan(a.string()), 3);
    EXPECT_TRUE(music.has(0x05));
    EXPECT_TRUE(music.has(0x0A));
    EXPECT_TRUE(music.has(0x29));
    EXPECT_FALSE(music.has(0x2A));
    EXPECT_FALSE(music.has(0x00));
    EXPECT_TRUE(music.tracks.empty());  // nothing is decoded by a scan
    // The result is the number of pieces known so far, not the number found by this call; a
    // missing folder adds none and takes none away.
    EXPECT_EQ(music.scan(dir.folder() + "missing"), 3);
}

TEST(MusicModsTest, LaterFolderWinsUnlessBroken) {
    TempDir dir("music_mods_folders");
    std::string const early = write_track(dir.path() / "A" / "05.wav", 10);
    std::string const late = write_track(dir.path() / "B" / "05.wav", 20);
    write_track(dir.path() / "A" / "06.wav", 10);
    // A name found in a later folder must not hide an earlier file unless it passes the check, so
    // 06 keeps its path in A while 05 moves to B.
    quarvel::testing::write_file(dir.path() / "B" / "06.wav", "RIFF....WAVEjunk");
    MusicMods music;
    music.scan((dir.path() / "A").string());
    music.scan((dir.path() / "B").string());
    EXPECT_EQ(music.files.at(0x05), late);
    EXPECT_EQ(music.files.at(0x06), (dir.path() / "A" / "06.wav").string());
    (void)early;
}

TEST(MusicModsTest, AttachSetsTheFlags) {
    MusicMods music;
    // The path is never opened in this test: a file that is merely known sets the flag just as a
    // ready track does.
    music.files[0x05] = "/x/05.wav";
    music.set_track(0x29, constant_track(1, 4));
    music.set_track(0x07, constant_track(1, 4));
    auto m = silent_machine(0);
    // A flag left from before, for a number without a replacement; attach has to clear it, not
    // only set the others.
    m->music_replaced[0x10] = 1;
    music.attach(*m);
    // The 42 entries are the numbers 0x00 to 0x29, so the track set at 0x29 covers the last one.
    for (int i = 0; i < 42; ++i) {
        EXPECT_EQ(m->music_replaced[i], (i == 5 || i == 7 || i == 0x29) ? 1 : 0) << i;
    }
}

TEST(MusicModsTest, RequestsFadesAndHolds) {
    MusicMods music;
    music.set_track(0x05, constant_track(100, 1000000));
    music.set_track(0x06, constant_track(100, 1000000));
    music.on_request(0xF0);  // silent: nothing happens
    EXPECT_EQ(music.current, 0);
    EXPECT_EQ(music.fade_length, 0u);

    music.on_request(0x05);
    EXPECT_EQ(music.current, 0x05);
    // Moved by hand so that the restart below can be seen as a return to 0.
    music.position = 500;
    music.on_request(0x05);  // the same number starts again
    EXPECT_EQ(music.position, 0u);
    music.on_request(0xF0);
    EXPECT_EQ(music.fade_length, MusicMods::kFadeFrames);
    // Part of the fade is taken to have run. Starting it over at the second 0xF0 would put the
    // full length back, so the value must stay 1000.
    music.fade_left = 1000;
    music.on_request(0xF0);  // a second one does not lengthen the fade
    EXPECT_EQ(music.fade_left, 1000);

    // A new piece ends the fade, or it would start already falling in volume.
    music.on_request(0x06);
    EXPECT_EQ(music.fade_length, 0u);
    music.on_request(0x11);  // not replaced: stops at once, remembered
    EXPECT_EQ(music.current, 0);
    EXPECT_EQ(music.held, 0x06);
    EXPECT_EQ(music.fade_length, 0u);
    // 0xF1 also forgets the held number, so the piece that 0x11 interrupted is not kept for later.
    music.on_request(0xF1);
    EXPECT_EQ(music.held, 0);
}

TEST(MusicModsTest, MixingCases) {
    struct Case {
        char const* name;
        std::int32_t level;
        std::int16_t track_value;
        std::int16_t buffer_value;
        std::int16_t expected;
    };
    Case const cases[] = {
        {"saturates high", 100, 1000, 32000, 32767},
        {"saturates low", 100, -1000, -32000, -32768},
        {"level 58 rounds half away", 58, 25, 0, 15},  // 14.5 becomes 15
        {"level 0", 0, 30000, 5, 5},
    };
    for (Case const& c : cases) {
        MusicMods music;
        music.level = c.level;
        music.set_track(0x05, constant_track(c.track_value, 100));
        auto m = silent_machine(8);
        std::fill(m->audio.begin(), m->audio.end(), c.buffer_value);
        m->music_requests = {0x05};
        // The second argument is the index of the first sample to mix. From 2 on, 8 samples hold
        // three frames: samples 0 and 1 keep the game's value and the position moves to 3. The
        // request is taken up before mixing, so the piece is heard in the frame that asked for it.
        music.after_frame(*m, 2);
        EXPECT_EQ(m->audio[0], c.buffer_value) << c.name;
        EXPECT_EQ(m->audio[2], c.expected) << c.name;
        EXPECT_EQ(m->audio[7], c.expected) << c.name;
        EXPECT_EQ(music.position, 3u) << c.name;
        EXPECT_TRUE(m->music_requests.empty()) << c.name;
    }
}

TEST(MusicModsTest, LoopWrapsInsideAFrameAndEndsWithout) {
    MusicMods music;
    music.level = 100;
    Track looped = constant_track(0, 4);
    // The left side numbers the frames 1 to 4, so the output shows which frame was played. The
    // loop runs from frame 1 up to but not including 3, which gives 1, 2, 3 and then 2, 3 over and
    // over; frame 3, with the value 4, is not reached.
    for (std::uint64_t i = 0; i < 4; ++i) looped.samples[2 * i] = static_cast<std::int16_t>(i + 1);
    looped.loop = true;
    looped.loop_start = 1;
    looped.loop_end = 3;
    music.set_track(0x05, looped);
    auto m = silent_machine(16);
    m->music_requests = {0x05};
    music.after_frame(*m, 0);
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < 8; ++i) left.push_back(m->audio[2 * i]);
    EXPECT_EQ(left, (std::vector<std::int16_t>{1, 2, 3, 2, 3, 2, 3, 2}));

    Track once = constant_track(7, 3);
    music.set_track(0x06, once);
    m = silent_machine(10);
    m->music_requests = {0x06};
    music.after_frame(*m, 0);
    // Three frames fill six samples and the rest of the buffer is left alone. The piece is then
    // over, and the next call adds nothing.
    EXPECT_EQ(m->audio, (std::vector<std::int16_t>{7, 7, 7, 7, 7, 7, 0, 0, 0, 0}));
    EXPECT_EQ(music.current, 0);
    m = silent_machine(10);
    music.after_frame(*m, 0);
    EXPECT_EQ(m->audio, std::vector<std::int16_t>(10, 0));
}

TEST(MusicModsTest, FadeRunsItsLengthOnce) {
    MusicMods music;
    music.level = 100;
    music.set_track(0x05, constant_track(10000, 1000));
    auto m = silent_machine(8);
    // Both requests are handled in order before any mixing, so the fade begins with the first
    // frame of the piece.
    m->music_requests = {0x05, 0xF0};
    music.after_frame(*m, 0);
    // The first faded frame plays at the full level, then the gain falls.
    EXPECT_EQ(m->audio[0], 10000);
    EXPECT_EQ(music.fade_left, static_cast<std::int32_t>(MusicMods::kFadeFrames) - 4);
    // Frame k of the fade plays at (length - k) / length. Sample 6 is the left side of frame 3, so
    // its gain is (length - 3) / length.
    float const gain = static_cast<float>(MusicMods::kFadeFrames - 3) /
                       static_cast<float>(MusicMods::kFadeFrames) * 1.0f;
    EXPECT_EQ(m->audio[6], static_cast<std::int16_t>(std::round(10000.0f * gain)));
    // The fade's last frames: with 2 left one more frame mixes, then it stops.
    music.fade_left = 2;
    music.position = 0;
    m = silent_machine(8);
    music.after_frame(*m, 0);
    // The buffer has room for four frames but the position moved by one, so the fade stopped the
    // piece inside the buffer.
    EXPECT_EQ(music.position, 1u);
    EXPECT_EQ(music.current, 0);
    EXPECT_EQ(music.fade_length, 0u);
}

TEST(MusicModsTest, HeldByTheGameAndShortBuffers) {
    MusicMods music;
    music.level = 100;
    music.set_track(0x05, constant_track(50, 100));
    auto m = silent_machine(8);
    m->music_requests = {0x05};
    // While this byte holds 0x80 the piece is taken up but neither mixed nor moved on, so it
    // starts from its first frame once the byte is cleared.
    m->z80_ram[0x1C10] = 0x80;
    music.after_frame(*m, 0);
    EXPECT_EQ(m->audio, std::vector<std::int16_t>(8, 0));
    EXPECT_EQ(music.position, 0u);
    EXPECT_EQ(music.current, 0x05);
    m->z80_ram[0x1C10] = 0;
    music.after_frame(*m, 7);  // the last sample alone is no pair
    EXPECT_EQ(m->audio, std::vector<std::int16_t>(8, 0));
    // A start beyond the 8 samples must mix nothing, without the remaining count wrapping below
    // zero.
    music.after_frame(*m, 100);
    EXPECT_EQ(music.position, 0u);
    music.after_frame(*m, 6);
    EXPECT_EQ(m->audio[6], 50);
    EXPECT_EQ(music.position, 1u);
}

TEST(MusicModsTest, DecodesOnFirstRequestWithLoopFile) {
    TempDir dir("music_mods_decode");
    // Format chunk after the data: byte 24 is not the rate, so the loop file is ignored.
    std::string const shifted = write_track(dir.path() / "M" / "07.wav", 10, 100, false);
    quarvel::testing::write_file(dir.path() / "M" / "07.loop", "10 20");
    std::string const plain = write_track(dir.path() / "M" / "05.wav", 10, 100);
    quarvel::testing::write_file(dir.path() / "M" / "05.loop", "10 19");
    quarvel::testing::write_file(dir.path() / "M" / "06.wav", "RIFF\0\0\0\0WAVEfmt ");
    MusicMods music;
    EXPECT_EQ(music.scan((dir.path() / "M").string()), 2);
    // The pointer refers to the player's own cache. A later call to track() may drop a piece that
    // is neither playing nor held, so everything about 05 is tested before 07 is asked for.
    Track const* t = music.track(0x05);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->frames, 100u);
    EXPECT_TRUE(t->loop);
    double const scale = kRate / std::lround(kRate);
    // The file can only state a whole rate, so the scale may differ slightly from 1. The last
    // frame 19 is included, hence 20.
    EXPECT_EQ(t->loop_start, static_cast<std::uint64_t>(10 * scale));
    EXPECT_EQ(t->loop_end, static_cast<std::uint64_t>(20 * scale));
    // With the data first, byte 24 holds the second frame (10, -10), which
    // is taken as the loop file's rate all the same.
    Track const* u = music.track(0x07);
    ASSERT_NE(u, nullptr);
    // The data body starts at byte 20 here, so bytes 24 to 27 hold 0A 00 F6 FF, which read as
    // 0xFFF6000A. With so high a rate, both bounds scale to less than one frame: the start is cut
    // to 0, and the end is expected at 1 so that the loop still holds a frame.
    double const odd_scale = kRate / 0xFFF6000Au;
    EXPECT_TRUE(u->loop);
    EXPECT_EQ(u->loop_start, static_cast<std::uint64_t>(10 * odd_scale));
    EXPECT_EQ(u->loop_end, 1u);
    // A loop file that names no frame leaves the file's own loop.
    quarvel::testing::write_file(dir.path() / "M" / "08.loop", "none");
    write_track(dir.path() / "M" / "08.wav", 10, 100);
    music.scan((dir.path() / "M").string());
    Track const* w = music.track(0x08);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->loop);
    (void)shifted;
    (void)plain;
}

TEST(MusicModsTest, UndecodableFileIsDropped) {
    TempDir dir("music_mods_drop");
    std::string const path = write_track(dir.path() / "M" / "05.wav", 10);
    MusicMods music;
    ASSERT_EQ(music.scan((dir.path() / "M").string()), 1);
    fs::remove(path);  // gone between the scan and the first request
    // The failed read drops the number altogether: nothing plays, and has() no longer reports it.
    music.on_request(0x05);
    EXPECT_EQ(music.current, 0);
    EXPECT_FALSE(music.has(0x05));
}

TEST(MusicModsTest, CacheKeepsCurrentHeldAndSetTracks) {
    TempDir dir("music_mods_cache");
    for (char const* name : {"01.wav", "02.wav", "03.wav", "04.wav"})
        write_track(dir.path() / "M" / name, 10);
    MusicMods music;
    music.scan((dir.path() / "M").string());
    music.set_track(0x10, constant_track(1, 10));
    auto cached = [&music] {
        std::vector<int> numbers;
        for (auto const& entry : music.tracks) numbers.push_back(entry.first);
        return numbers;
    };
    music.on_request(0x01);
    music.on_request(0x20);  // unreplaced: 01 is held
    EXPECT_EQ(music.held, 0x01);
    // Asking for 02 decodes it without playing it. When 03 is asked for next, 02 goes, since it is
    // neither playing nor held; 01 stays because it is held, and 10 because it was set directly
    // and has no file to be decoded from again.
    ASSERT_NE(music.track(0x02), nullptr);
    EXPECT_EQ(cached(), (std::vector<int>{0x01, 0x02, 0x10}));
    ASSERT_NE(music.track(0x03), nullptr);
    EXPECT_EQ(cached(), (std::vector<int>{0x01, 0x03, 0x10}));
    music.on_request(0x04);  // playing 04 forgets the held one
    EXPECT_EQ(cached(), (std::vector<int>{0x04, 0x10}));
    EXPECT_EQ(music.current, 0x04);
}

TEST(MusicModsTest, PositionBlocks) {
    MusicMods music;
    music.set_track(0x05, constant_track(1, 1000));
    music.current = 0x05;
    music.held = 0x0A;
    // Eight different bytes make a wrong byte order visible. The position lies far beyond the 1000
    // frames, and both saving and loading keep it as it is.
    music.position = 0x0102030405060708ull;
    music.fade_length = 266335;
    music.fade_left = 1000;
    Bytes const block = music.save_position();
    // The layout: version 1, current and held number, the position in 8 bytes, 8 bytes of zero,
    // then the fade's length and what is left of it in 4 bytes each, low byte first, 27 in all.
    // 266335 is 0x0004105F and 1000 is 0x03E8.
    Bytes const expected = {1,    0x05, 0x0A, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                            0x02, 0x01, 0,    0,    0,    0,    0,    0,    0,
                            0,    0x5F, 0x10, 0x04, 0x00, 0xE8, 0x03, 0x00, 0x00};
    EXPECT_EQ(block, expected);

    MusicMods fresh;
    fresh.set_track(0x05, constant_track(1, 1000));
    fresh.load_position(block);
    EXPECT_EQ(fresh.current, 0x05);
    EXPECT_EQ(fresh.held, 0x0A);
    EXPECT_EQ(fresh.position, music.position);
    EXPECT_EQ(fresh.fade_length, 266335u);
    EXPECT_EQ(fresh.fade_left, 1000);
    EXPECT_EQ(fresh.save_position(), block);

    MusicMods other;
    // A block one byte short and one with another version are both refused whole, so the player
    // still saves the same block as a new one.
    Bytes shorter(block.begin(), block.end() - 1);
    other.load_position(shorter);
    Bytes version2 = block;
    version2[0] = 2;
    other.load_position(version2);
    EXPECT_EQ(other.save_position(), MusicMods{}.save_position());

    // No track for the saved number: nothing plays.
    other.load_position(block);
    EXPECT_EQ(other.current, 0);
    EXPECT_EQ(other.held, 0x0A);

    // A fade longer than its length is cut to it, so the gain stays at the level.
    Bytes wild = block;
    // Bytes 23 to 26 are what is left of the fade, here 0x7FFFFFFF, the largest signed value.
    wild[23] = 0xFF;
    wild[24] = 0xFF;
    wild[25] = 0xFF;
    wild[26] = 0x7F;
    fresh.load_position(wild);
    EXPECT_EQ(fresh.fade_left, 266335);
    // The most negative fade ends the piece at the next frame without wrapping.
    wild[23] = 0x00;
    wild[24] = 0x00;
    wild[25] = 0x00;
    wild[26] = 0x80;
    fresh.load_position(wild);
    EXPECT_EQ(fresh.fade_left, 0);
    // Put back inside the track, so that the piece ends because of the fade and not because its
    // frames have run out.
    fresh.position = 0;
    auto m = silent_machine(4);
    fresh.after_frame(*m, 0);
    EXPECT_EQ(fresh.current, 0);
    EXPECT_EQ(m->audio, std::vector<std::int16_t>(4, 0));
}

TEST(MusicModsTest, ResumesInAFreshObjectFromFiles) {
    TempDir dir("music_mods_resume");
    write_track(dir.path() / "M" / "05.wav", 100, 500);
    MusicMods music;
    music.level = 100;
    music.scan((dir.path() / "M").string());
    auto m = silent_machine(20);
    m->music_requests = {0x05};
    music.after_frame(*m, 0);
    Bytes const block = music.save_position();
    MusicMods fresh;
    fresh.level = 100;
    // The scan must come before the position is loaded: the saved number finds its track through
    // the files, and without one nothing would play.
    fresh.scan((dir.path() / "M").string());
    fresh.load_position(block);
    EXPECT_EQ(fresh.current, 0x05);
    // Twenty samples were ten frames, so playback goes on at frame 10; the four samples below are
    // two more.
    EXPECT_EQ(fresh.position, 10u);
    auto again = silent_machine(4);
    fresh.after_frame(*again, 0);
    EXPECT_EQ(fresh.position, 12u);
    EXPECT_EQ(again->audio[0], 100);
}

}  // namespace
