// write-icon FILE: writes the program's icon, from the resources' pixels, as a Windows .ico file.
#include <cstdint>
#include <fstream>
#include <iostream>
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
    const std::uint32_t width = 32, height = 32;
    const std::uint32_t maskStride = 4; // 32 bits a row, already a multiple of 4 bytes
    const std::uint32_t imageSize = 40 + width * height * 4 + maskStride * height;

    std::vector<unsigned char> out;
    // The directory: one 32-bit image.
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(static_cast<unsigned char>(width));
    out.push_back(static_cast<unsigned char>(height));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, imageSize);
    Put32(out, 6 + 16);
    // The image: a bitmap header of twice the height (colour, then mask), rows from the bottom.
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, imageSize - 40);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (std::uint32_t row = height; row-- > 0;) {
        for (std::uint32_t x = 0; x < width; ++x)
            Put32(out, icon->pixels[row * width + x]); // 0xAARRGGBB is stored as B, G, R, A
    }
    for (std::uint32_t row = height; row-- > 0;) {
        std::uint32_t bits = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            if ((icon->pixels[row * width + x] >> 24) < 0x80)
                bits |= 0x80000000u >> x;
        }
        out.push_back(static_cast<unsigned char>(bits >> 24));
        out.push_back(static_cast<unsigned char>(bits >> 16));
        out.push_back(static_cast<unsigned char>(bits >> 8));
        out.push_back(static_cast<unsigned char>(bits));
    }
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::cerr << "write-icon: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
