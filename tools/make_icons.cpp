// Build-time tool: writes the executable's icon group, an .ico file holding the three-bar
// glyph as nine PNG images (16 to 256 pixels), drawn by the same paint_bars as the
// notification icon. Runs on the build machine, so it carries its own small PNG writer:
// CRC-32, Adler-32 and a deflate stream with fixed Huffman codes whose only matches repeat
// the previous byte or pixel, which is all that flat bars on a clear background need.
//
// Usage: make_icons <output.ico>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "tray/bars.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint32_t, 9> ICON_SIZES{16, 20, 24, 32, 40, 48, 64, 128, 256};

void put_u16_le(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
void put_u32_le(Bytes& out, std::uint32_t value) {
    put_u16_le(out, value & 0xFFFF);
    put_u16_le(out, value >> 16);
}
void put_u32_be(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t adler32(const Bytes& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Bits go into the stream least significant first; Huffman codes are sent most
// significant bit first, so they are reversed on the way in.
class BitWriter {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) out_.push_back(0);
            if ((value >> i) & 1u) out_.back() = static_cast<std::uint8_t>(out_.back() | (1u << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    void code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
    }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
    int used_ = 0;
};

// The fixed literal/length code (RFC 1951, 3.2.6).
void put_symbol(BitWriter& writer, std::uint32_t symbol) {
    if (symbol <= 143)
        writer.code(0x30 + symbol, 8);
    else if (symbol <= 255)
        writer.code(0x190 + (symbol - 144), 9);
    else if (symbol <= 279)
        writer.code(symbol - 256, 7);
    else
        writer.code(0xC0 + (symbol - 280), 8);
}

constexpr std::array<std::uint32_t, 29> LENGTH_BASE{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> LENGTH_EXTRA{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint32_t, 3> DISTANCE_CODE{0, 3, 0};  // distance 1 is code 0, distance 4 is code 3

void put_match(BitWriter& writer, std::uint32_t length, std::uint32_t distance) {
    std::size_t index = LENGTH_BASE.size() - 1;
    while (LENGTH_BASE[index] > length) --index;
    put_symbol(writer, 257 + static_cast<std::uint32_t>(index));
    writer.bits(length - LENGTH_BASE[index], LENGTH_EXTRA[index]);
    writer.code(distance == 1 ? DISTANCE_CODE[0] : DISTANCE_CODE[1], 5);  // no extra bits for 1 and 4
}

// A zlib stream (RFC 1950) of one fixed-code deflate block.
Bytes zlib_compress(const Bytes& data) {
    BitWriter writer;
    writer.bits(1, 1);  // BFINAL
    writer.bits(1, 2);  // BTYPE 01: fixed Huffman codes
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::uint32_t best_length = 0;
        std::uint32_t best_distance = 0;
        for (const std::uint32_t distance : {1u, 4u}) {
            if (pos < distance) continue;
            std::uint32_t length = 0;
            while (length < 258 && pos + length < data.size() && data[pos + length] == data[pos + length - distance]) {
                ++length;
            }
            if (length > best_length) {
                best_length = length;
                best_distance = distance;
            }
        }
        if (best_length >= 3) {
            put_match(writer, best_length, best_distance);
            pos += best_length;
        } else {
            put_symbol(writer, data[pos]);
            ++pos;
        }
    }
    put_symbol(writer, 256);  // end of block
    Bytes out{0x78, 0x01};    // deflate, 32 KiB window, no dictionary, fastest
    const Bytes body = writer.take();
    out.insert(out.end(), body.begin(), body.end());
    put_u32_be(out, adler32(data));
    return out;
}

void put_chunk(Bytes& png, const char (&type)[5], const Bytes& data) {
    put_u32_be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_u32_be(png, crc32(png.data() + start, png.size() - start));
}

// An s x s RGBA PNG of the bars; each row is filtered with "Up", so that the rows that
// repeat the one above become zeros.
Bytes bars_png(std::uint32_t size) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4, 0);
    ondrivel::paint_bars(size, bgra);
    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    std::vector<std::uint8_t> rgba(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    Bytes raw;
    raw.reserve((stride + 1) * size);
    for (std::size_t row = 0; row < size; ++row) {
        raw.push_back(2);  // filter type Up
        for (std::size_t col = 0; col < stride; ++col) {
            const std::uint8_t above = row == 0 ? 0 : rgba[(row - 1) * stride + col];
            raw.push_back(static_cast<std::uint8_t>(rgba[row * stride + col] - above));
        }
    }
    Bytes header;
    put_u32_be(header, size);
    put_u32_be(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_compress(raw));
    put_chunk(png, "IEND", Bytes{});
    return png;
}

Bytes icon_file() {
    std::vector<Bytes> images;
    for (const std::uint32_t size : ICON_SIZES) images.push_back(bars_png(size));
    Bytes ico;
    put_u16_le(ico, 0);  // reserved
    put_u16_le(ico, 1);  // an icon
    put_u16_le(ico, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::uint32_t size = ICON_SIZES[i];
        ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // 0 means 256
        ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        ico.push_back(0);     // no palette
        ico.push_back(0);     // reserved
        put_u16_le(ico, 1);   // planes
        put_u16_le(ico, 32);  // bits per pixel
        put_u32_le(ico, static_cast<std::uint32_t>(images[i].size()));
        put_u32_le(ico, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const Bytes ico = icon_file();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
    out.close();
    return out ? 0 : 1;
}
