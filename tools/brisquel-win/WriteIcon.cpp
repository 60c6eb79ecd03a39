// write-icon FILE: writes the program's icon, from the resources' pixels, as a Windows .ico file.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "resources/Resources.h"

namespace {

void Put16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Bytes of one image in the file: its bitmap header, 32-bit colour rows, then the mask rows, each a multiple
// of 4 bytes.
std::uint32_t MaskStride(std::uint32_t size) {
    return (size + 31) / 32 * 4;
}

std::uint32_t ImageSize(std::uint32_t size) {
    return 40 + size * size * 4 + MaskStride(size) * size;
}

std::vector<std::uint32_t> Resized(const std::vector<std::uint32_t>& pixels, std::uint32_t from,
                                   std::uint32_t to) {
    std::vector<std::uint32_t> out(to * to);
    for (std::uint32_t y = 0; y < to; ++y) {
        for (std::uint32_t x = 0; x < to; ++x) {
            if (to * 2 == from) {
                std::uint32_t sum[4] = {};
                for (std::uint32_t dy = 0; dy < 2; ++dy) {
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        const std::uint32_t p = pixels[(y * 2 + dy) * from + x * 2 + dx];
                        for (int c = 0; c < 4; ++c)
                            sum[c] += (p >> (8 * c)) & 0xFF;
                    }
                }
                std::uint32_t mean = 0;
                for (int c = 0; c < 4; ++c)
                    mean |= ((sum[c] + 2) / 4) << (8 * c);
                out[y * to + x] = mean;
            } else {
                out[y * to + x] = pixels[(y * from / to) * from + x * from / to];
            }
        }
    }
    return out;
}

// One image: a bitmap header of twice the height (colour, then mask), rows from the bottom.
void PutImage(std::vector<unsigned char>& out, const std::vector<std::uint32_t>& pixels, std::uint32_t size) {
    Put32(out, 40);
    Put32(out, size);
    Put32(out, size * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, ImageSize(size) - 40);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (std::uint32_t row = size; row-- > 0;) {
        for (std::uint32_t x = 0; x < size; ++x)
            Put32(out, pixels[row * size + x]); // 0xAARRGGBB is stored as B, G, R, A
    }
    for (std::uint32_t row = size; row-- > 0;) {
        std::vector<unsigned char> bits(MaskStride(size), 0);
        for (std::uint32_t x = 0; x < size; ++x) {
            if ((pixels[row * size + x] >> 24) < 0x80)
                bits[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write-icon FILE\n";
        return 2;
    }
    const res::IconImage* icon = res::FindIcon(res::kIdMainIcon);
    if (icon == nullptr || icon->width != 32 || icon->height != 32 || icon->pixels.size() != 32u * 32u) {
        std::cerr << "write-icon: the program's icon is not a 32 x 32 image\n";
        return 1;
    }
    // Three sizes made from the same pixels: 16 (each pixel the mean of a 2 x 2 block), 32 and 48 (each
    // pixel of the nearest source pixel).
    const std::uint32_t sizes[] = {16, 32, 48};
    std::vector<std::vector<std::uint32_t>> images;
    for (const std::uint32_t size : sizes)
        images.push_back(Resized(icon->pixels, 32, size));

    std::vector<unsigned char> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(std::size(sizes)));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(std::size(sizes));
    for (const std::uint32_t size : sizes) {
        out.push_back(static_cast<unsigned char>(size));
        out.push_back(static_cast<unsigned char>(size));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, ImageSize(size));
        Put32(out, offset);
        offset += ImageSize(size);
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        PutImage(out, images[i], sizes[i]);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::cerr << "write-icon: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
