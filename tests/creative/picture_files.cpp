#include "picture_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

namespace tovik::testing {

namespace {

void append_u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void append_u32_le(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void append_png_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32_be(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed.append(data);
    out.append(typed);
    append_u32_be(out, crc32(typed));
}

void write_to_string(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

std::string write_png(std::uint32_t width, std::uint32_t height, int interlace) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_to_string, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height, 128);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = pixels.data() + static_cast<std::size_t>(y) * width;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct BitWriter {
    std::string bytes;
    int used = 0;  // bits used in the last byte
    void put(std::uint32_t value, int count) {
        for (int bit = 0; bit < count; ++bit) {
            if (used == 0)
                bytes.push_back('\0');
            if ((value >> bit) & 1u)
                bytes.back() = static_cast<char>(bytes.back() | (1 << used));
            used = (used + 1) % 8;
        }
    }
};

int write_gif_bytes(GifFileType* file, const GifByteType* data, int size) {
    static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}

}  // namespace

std::string make_png(std::uint32_t width, std::uint32_t height) { return write_png(width, height, PNG_INTERLACE_NONE); }

namespace {

std::string write_blank_png(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, bool interlaced,
                            int filter) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_to_string, nullptr);
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, filter);
    png_set_IHDR(png, info, width, height, bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < height; ++y)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::string make_blank_png(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, bool interlaced) {
    return write_blank_png(width, height, bit_depth, colour_type, interlaced, PNG_FILTER_NONE);
}

std::string make_paeth_png(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
    return write_blank_png(width, height, bit_depth, colour_type, false, PNG_FILTER_PAETH);
}

std::string make_interlaced_png(std::uint32_t width, std::uint32_t height) {
    return write_png(width, height, PNG_INTERLACE_ADAM7);
}

std::string make_png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                 bool interlaced) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    append_u32_be(header, width);
    append_u32_be(header, height);
    header.push_back(static_cast<char>(bit_depth));
    header.push_back(static_cast<char>(colour_type));
    header.append(2, '\0');  // deflate, adaptive filtering
    header.push_back(interlaced ? '\1' : '\0');
    append_png_chunk(out, "IHDR", header);
    // A zlib stream of one stored block holding a single zero byte.
    append_png_chunk(out, "IDAT", std::string("\x78\x01\x01\x01\x00\xfe\xff\x00\x00\x01\x00\x01", 12));
    append_png_chunk(out, "IEND", "");
    return out;
}

namespace {

// Each coefficient of the one grey component sent bit by bit: the DC scan, then for each AC
// coefficient its first scan and nine refinements, 631 scans in all.
std::vector<jpeg_scan_info> bit_by_bit_script() {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int coefficient = 1; coefficient < 64; ++coefficient) {
        scans.push_back({1, {0}, coefficient, coefficient, 0, 9});
        for (int bit = 9; bit > 0; --bit)
            scans.push_back({1, {0}, coefficient, coefficient, bit, bit - 1});
    }
    return scans;
}

// Stripes of grey and white, one grey, or busy pixels; `script` empty keeps libjpeg's own
// scans (progressive or not).
struct JpegRecipe {
    int components = 1;
    bool progressive = false;
    std::vector<jpeg_scan_info> script;
    JpegPixels pixels = JpegPixels::stripes;
    JpegCoding coding = JpegCoding::huffman;
    bool busy = false;
    int quality = 75;
    // The busy pixels repeat every 8 x 8 block.
    bool tiled = false;
};

JSAMPLE jpeg_sample(const JpegRecipe& recipe, std::uint32_t x, std::uint32_t y, int c) {
    if (recipe.tiled) {
        x %= 8;
        y %= 8;
    }
    if (recipe.busy) {
        std::uint32_t mixed = (x * 2654435761u) ^ (y * 2246822519u) ^ (static_cast<std::uint32_t>(c) * 3266489917u);
        mixed ^= mixed >> 15;
        return static_cast<JSAMPLE>(mixed * 2246822519u >> 24);
    }
    if (recipe.pixels == JpegPixels::flat_grey)
        return JSAMPLE{128};
    return static_cast<JSAMPLE>(((x / 4 + y / 4) % 2) ? 255 : 60 + 40 * c);
}

std::string encode_jpeg(std::uint32_t width, std::uint32_t height, const JpegRecipe& recipe) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const int components = recipe.components;
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, recipe.quality, TRUE);
    info.arith_code = recipe.coding == JpegCoding::arithmetic ? TRUE : FALSE;
    if (recipe.progressive)
        jpeg_simple_progression(&info);
    std::vector<jpeg_scan_info> script = recipe.script;
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * components);
    while (info.next_scanline < info.image_height) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * components + c] = jpeg_sample(recipe, x, info.next_scanline, c);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace

std::string make_jpeg(std::uint32_t width, std::uint32_t height, JpegKind kind, JpegCoding coding) {
    switch (kind) {
    case JpegKind::baseline: return encode_jpeg(width, height, {.coding = coding});
    case JpegKind::progressive: return encode_jpeg(width, height, {.progressive = true, .coding = coding});
    case JpegKind::colour_progressive:
        return encode_jpeg(width, height, {.components = 3, .progressive = true, .coding = coding});
    case JpegKind::bit_by_bit: break;
    }
    return encode_jpeg(width, height, {.script = bit_by_bit_script(), .coding = coding});
}

std::string make_jpeg_of_scans(std::uint32_t width, std::uint32_t height, int scans, JpegPixels pixels,
                               JpegCoding coding) {
    std::vector<jpeg_scan_info> script = bit_by_bit_script();
    script.resize(static_cast<std::size_t>(scans));
    return encode_jpeg(width, height, {.script = std::move(script), .pixels = pixels, .coding = coding});
}

std::string make_tiled_noise_jpeg(std::uint32_t width, std::uint32_t height, JpegCoding coding) {
    return encode_jpeg(width, height,
                       {.progressive = true, .coding = coding, .busy = true, .quality = 95, .tiled = true});
}

std::string make_cmyk_jpeg(std::uint32_t width, std::uint32_t height, int quality, JpegCoding coding) {
    return encode_jpeg(width, height, {.components = 4, .coding = coding, .busy = true, .quality = quality});
}

std::string with_last_jpeg_scan_repeated(const std::string& jpeg, int times) {
    // The last scan runs from its start-of-scan marker to the end-of-image marker that
    // closes the file.
    const std::size_t last_scan = jpeg.rfind("\xff\xda");
    const std::size_t end = jpeg.size() - 2;
    std::string out = jpeg.substr(0, end);
    for (int i = 0; i < times; ++i)
        out.append(jpeg, last_scan, end - last_scan);
    return out + "\xff\xd9";
}

std::string with_jpeg_frame_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    // Markers from the start of image: FF, kind, two length bytes, then the segment.
    std::size_t at = 2;
    while (at + 4 < jpeg.size()) {
        const auto kind = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        if (kind >= 0xc0 && kind <= 0xc2) {
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xff);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xff);
            return jpeg;
        }
        at += 2 + length;
    }
    return jpeg;
}

namespace {

// Fine detail in every channel, alpha among them when there are four.
std::string encode_lossy_webp(std::uint32_t width, std::uint32_t height, float quality, int channels) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 37) % 251);
    const auto encode = channels == 4 ? WebPEncodeRGBA : WebPEncodeRGB;
    std::uint8_t* encoded = nullptr;
    const std::size_t size = encode(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                    static_cast<int>(width) * channels, quality, &encoded);
    std::string out(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    return out;
}

}  // namespace

std::string make_lossy_webp(std::uint32_t width, std::uint32_t height, float quality) {
    return encode_lossy_webp(width, height, quality, 3);
}

std::string make_lossy_webp_with_alpha(std::uint32_t width, std::uint32_t height, float quality) {
    return encode_lossy_webp(width, height, quality, 4);
}

namespace {

void append_u24_le(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 24; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void append_riff_chunk(std::string& out, std::string_view type, std::string_view data) {
    out.append(type);
    append_u32_le(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    if (data.size() % 2 == 1)
        out.push_back('\0');
}

}  // namespace

std::string make_animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t frame_width,
                               std::uint32_t frame_height, int frames, WebpFrames kind) {
    // A still WebP of the simple format is its RIFF header and one image chunk: the chunk
    // is what each frame holds.
    const std::string still = kind == WebpFrames::lossy ? make_lossy_webp(frame_width, frame_height)
                                                        : make_one_colour_lossless_webp(frame_width, frame_height);
    const std::string_view image_chunk = std::string_view(still).substr(12);
    std::string body = "WEBP";
    std::string header;
    header.push_back('\x02');  // animation
    header.append(3, '\0');
    append_u24_le(header, canvas_width - 1);
    append_u24_le(header, canvas_height - 1);
    append_riff_chunk(body, "VP8X", header);
    std::string animation(4, '\0');  // background colour
    animation.append(2, '\0');       // loop forever
    append_riff_chunk(body, "ANIM", animation);
    std::string frame;
    append_u24_le(frame, 0);  // x offset / 2
    append_u24_le(frame, 0);  // y offset / 2
    append_u24_le(frame, frame_width - 1);
    append_u24_le(frame, frame_height - 1);
    append_u24_le(frame, 100);  // duration in milliseconds
    frame.push_back('\0');     // blended, not disposed
    frame.append(image_chunk);
    body.reserve(body.size() + static_cast<std::size_t>(frames) * (frame.size() + 9));
    for (int i = 0; i < frames; ++i)
        append_riff_chunk(body, "ANMF", frame);
    std::string out = "RIFF";
    append_u32_le(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
    return out;
}

std::string make_png_with_trailing_data(std::uint32_t width, std::uint32_t height, std::uint64_t trailing,
                                        TrailingData ending) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    append_u32_be(header, width);
    append_u32_be(header, height);
    header.append({'\x08', '\0', '\0', '\0', '\0'});  // 8-bit grey, deflate, adaptive, not interlaced
    append_png_chunk(out, "IHDR", header);
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string data;
    std::vector<unsigned char> buffer(1 << 20);
    const auto deflate_all = [&](const std::vector<unsigned char>& input, int flush) {
        stream.next_in = const_cast<unsigned char*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            data.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    // Each row: its filter byte (none) and grey pixels; flushed whole, so that the rows
    // inflate from the data before what follows them.
    std::vector<unsigned char> rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), width, 128);
    }
    deflate_all(rows, Z_FULL_FLUSH);
    const std::size_t rows_end = data.size();
    const std::vector<unsigned char> zeros(1 << 24, 0);
    for (std::uint64_t left = trailing; left > 0;) {
        const std::uint64_t part = std::min<std::uint64_t>(left, zeros.size());
        deflate_all(std::vector<unsigned char>(zeros.begin(), zeros.begin() + static_cast<std::ptrdiff_t>(part)),
                    Z_NO_FLUSH);
        left -= part;
    }
    deflate_all({}, Z_FINISH);
    deflateEnd(&stream);
    constexpr std::size_t k_chunk = 1 << 20;
    append_png_chunk(out, "IDAT", std::string_view(data).substr(0, rows_end));
    for (std::size_t at = rows_end; at < data.size(); at += k_chunk)
        append_png_chunk(out, "IDAT", std::string_view(data).substr(at, k_chunk));
    if (ending == TrailingData::cut) {
        out.resize(out.size() - 16);
        return out;
    }
    append_png_chunk(out, "IEND", "");
    return out;
}

std::string make_one_colour_lossless_webp(std::uint32_t width, std::uint32_t height) {
    BitWriter bits;
    bits.put(0x2f, 8);          // lossless signature
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1);             // no alpha
    bits.put(0, 3);             // version 0
    bits.put(0, 1);             // no transform
    bits.put(0, 1);             // no colour cache
    bits.put(0, 1);             // one set of prefix codes for the whole picture
    for (int code = 0; code < 5; ++code) {  // green, red, blue, alpha, distance
        bits.put(1, 1);         // simple code
        bits.put(0, 1);         // one symbol
        bits.put(0, 1);         // written in one bit
        bits.put(0, 1);         // symbol 0
    }
    std::string payload = bits.bytes;
    payload.append(8 - payload.size() % 8, '\0');
    std::string out = "RIFF";
    append_u32_le(out, static_cast<std::uint32_t>(4 + 8 + payload.size()));
    out += "WEBPVP8L";
    append_u32_le(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

std::string make_gif(std::uint16_t screen_width, std::uint16_t screen_height, std::uint16_t frame_width,
                     std::uint16_t frame_height, int frames) {
    std::string out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, write_gif_bytes, &error);
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, screen_width, screen_height, 1, 0, map);
    std::vector<GifPixelType> line(frame_width);
    for (int frame = 0; frame < frames; ++frame) {
        EGifPutImageDesc(file, 0, 0, frame_width, frame_height, false, nullptr);
        for (int y = 0; y < frame_height; ++y) {
            for (int x = 0; x < frame_width; ++x)
                line[x] = static_cast<GifPixelType>((x + y + frame) % 2);
            EGifPutLine(file, line.data(), frame_width);
        }
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace tovik::testing
