// Icons from the resources' pixels.
#include "toolkit/win32/NativeWindow.h"

#include <map>
#include <vector>

#include "resources/Resources.h"

namespace tk::win32::native {

HICON IconHandle(int id) {
    static std::map<int, HICON> icons;
    if (id == 0)
        return nullptr;
    if (const auto found = icons.find(id); found != icons.end())
        return found->second;
    const res::IconImage* image = res::FindIcon(id);
    HICON icon = nullptr;
    if (image != nullptr && image->Whole()) {
        // The AND mask: one bit a pixel, rows padded to 16 bits; a set bit lets the screen show through.
        const int maskStride = (image->width + 15) / 16 * 2;
        std::vector<BYTE> mask(static_cast<std::size_t>(maskStride * image->height), 0);
        std::vector<DWORD> colour(image->pixels.size(), 0);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * image->width + x);
                const unsigned int pixel = image->pixels[at];
                if ((pixel >> 24) < 0x80)
                    mask[static_cast<std::size_t>(y * maskStride + x / 8)] |=
                        static_cast<BYTE>(0x80 >> (x % 8));
                else
                    colour[at] = pixel; // 0xAARRGGBB is the B, G, R, A bytes of a 32-bit pixel
            }
        }
        icon = ::CreateIcon(instance, image->width, image->height, 1, 32, mask.data(),
                            reinterpret_cast<const BYTE*>(colour.data()));
    }
    icons.emplace(id, icon);
    return icon;
}

} // namespace tk::win32::native
