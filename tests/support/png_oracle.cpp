/*
 * Builds PNG files in memory and has libpng decode or encode files, so that tests can compare
 * results with an independent library. The hand-made files grow chunk by chunk in one byte vector,
 * with png_start going first and zlib making the image data. On the libpng side, callbacks move
 * bytes between the library and a vector, and an error jumps back to the setjmp in the calling
 * function, which frees the library's state and hands over the message. oracle_pixels then turns a
 * decoded image into colour words.
 */
#include "tests/support/png_oracle.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace quarvel::testing {

namespace {

// Big-endian, as PNG stores its integers: 13 becomes 00 00 00 0D.
void put32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

struct MemoryRead {
    Bytes const* file;
    std::size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* m = static_cast<MemoryRead*>(png_get_io_ptr(png));
    // The position never passes the file's size, so the subtraction cannot wrap. png_error does
    // not return, so the copy runs only when enough bytes remain.
    if (m->file->size() - m->at < count) png_error(png, "read past the end");
    std::memcpy(out, m->file->data() + m->at, count);
    m->at += count;
}

void write_to_memory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// libpng gets a real function because a null one would select its default flush, which takes the
// io pointer for a FILE.
void flush_nothing(png_structp) {}

struct ErrorText {
    std::string text;
    std::jmp_buf jump;
};

// libpng requires that this does not return. The text is copied before the jump, which abandons
// the frames the message may live in.
void on_error(png_structp png, png_const_charp message) {
    auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
    e->text = message;
    std::longjmp(e->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

void png_chunk(Bytes& out, char const* type, Bytes const& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so those two are joined first. An
    // empty chunk still has a CRC over its four type bytes.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes png_start(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                int interlace) {
    Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
    Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.push_back(static_cast<std::uint8_t>(depth));
    ihdr.push_back(static_cast<std::uint8_t>(colour_type));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(static_cast<std::uint8_t>(interlace));
    png_chunk(out, "IHDR", ihdr);
    return out;
}

Bytes zlib_compress(Bytes const& raw, Deflate const& how) {
    z_stream z{};
    // zlib refuses window bits 8 for its own reasons and uses 9; the header
    // still says a valid window size.
    if (deflateInit2(&z, how.level, Z_DEFLATED, how.window_bits, 8, how.strategy) != Z_OK)
        return {};
    // The bound is taken after deflateInit2 because it depends on the settings, and it leaves room
    // for one Z_FINISH call to write the whole stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int const r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END) return {};
    return out;
}

// The raw data must already hold a filter byte before each row, as nothing here adds one. PNG
// wants PLTE before tRNS and both before IDAT.
Bytes png_file(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
               Bytes const& raw, Bytes const& plte, Bytes const& trns, Deflate const& how) {
    Bytes out = png_start(width, height, depth, colour_type);
    if (!plte.empty()) png_chunk(out, "PLTE", plte);
    if (!trns.empty()) png_chunk(out, "tRNS", trns);
    png_chunk(out, "IDAT", zlib_compress(raw, how));
    png_chunk(out, "IEND", {});
    return out;
}

Bytes png_bomb(std::uint32_t width, std::uint32_t height, int colour_type, bool spoilt) {
    int const channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    // Each row has one extra byte for its filter type, 0 for none: 100 x 10 in RGB takes (300 + 1)
    // * 10 = 3010 bytes.
    Bytes const raw((static_cast<std::size_t>(width) * channels + 1) * height, 0);
    Bytes stream = zlib_compress(raw, Deflate{9});
    // The last byte belongs to the Adler-32 checksum, so the deflate data itself stays intact.
    // png_chunk computes its CRC afterwards, so the chunk's own check still passes.
    if (spoilt && !stream.empty()) stream.back() ^= 0x01;
    Bytes out = png_start(width, height, 8, colour_type);
    if (colour_type == 3) png_chunk(out, "PLTE", {0, 0, 0, 255, 255, 255});
    png_chunk(out, "IDAT", stream);
    png_chunk(out, "IEND", {});
    return out;
}

bool libpng_decode(Bytes const& file, OracleImage& image, std::string* error) {
    ErrorText e;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    MemoryRead m{&file, 0};
    // Declared before setjmp, since a longjmp past the destructor of a vector made later would be
    // undefined.
    std::vector<png_bytep> rows;
    if (setjmp(e.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = e.text;
        return false;
    }
    png_set_read_fn(png, &m, read_from_memory);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.colour_type = png_get_color_type(png, info);
    int const depth = png_get_bit_depth(png, info);
    if (depth < 8) png_set_packing(png);
    // Packing only spreads the samples to a byte each; this also scales grey, so a 2-bit 2 becomes
    // 170. Palette indices must keep their values and are left alone.
    if (image.colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Brings info up to date with the transforms above, so the channel count and row size read
    // below describe the unpacked rows.
    png_read_update_info(png, info);
    image.channels = png_get_channels(png, info);
    if (image.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        image.plte.clear();
        for (int k = 0; k < count; ++k) {
            image.plte.push_back(colours[k].red);
            image.plte.push_back(colours[k].green);
            image.plte.push_back(colours[k].blue);
        }
    }
    std::size_t const row_bytes = png_get_rowbytes(png, info);
    image.samples.assign(row_bytes * image.height, 0);
    rows.resize(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.samples.data() + y * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::vector<std::uint32_t> oracle_pixels(OracleImage const& image) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(image.width) * image.height);
    std::size_t const n = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t const* p = image.samples.data() + i * image.channels;
        std::uint32_t v = 0;
        switch (image.colour_type) {
            // The product copies grey into three channels: 0x80 gives 0x808080.
            case PNG_COLOR_TYPE_GRAY: v = 0xFF000000u | p[0] * 0x010101u; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                v = static_cast<std::uint32_t>(p[1]) << 24 | p[0] * 0x010101u;
                break;
            case PNG_COLOR_TYPE_RGB: v = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]; break;
            case PNG_COLOR_TYPE_RGBA:
                v = static_cast<std::uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
                break;
            default:
                v = 0xFF000000u | image.plte[3 * p[0]] << 16 | image.plte[3 * p[0] + 1] << 8 |
                    image.plte[3 * p[0] + 2];
                break;
        }
        out.push_back(v);
    }
    return out;
}

bool libpng_encode(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                   Bytes const& packed_rows, Bytes const& plte, int level, Bytes& file) {
    ErrorText e;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(height);
    std::vector<png_color> colours;
    // An incomplete triple at the end is dropped: 7 bytes give 2 colours.
    for (std::size_t k = 0; k + 2 < plte.size(); k += 3)
        colours.push_back(png_color{plte[k], plte[k + 1], plte[k + 2]});
    file.clear();
    if (setjmp(e.jump)) {
        png_destroy_write_struct(&png, &info);
        file.assign(e.text.begin(), e.text.end());
        return false;
    }
    png_set_write_fn(png, &file, write_to_memory, flush_nothing);
    png_set_IHDR(png, info, width, height, depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    // Rows are packed and carry no filter byte: 10 pixels at 1 bit take 2 bytes. png_set_IHDR has
    // already refused a height of 0, so the divisor is not 0.
    std::size_t const row_bytes = packed_rows.size() / height;
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(packed_rows.data() + y * row_bytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace quarvel::testing
