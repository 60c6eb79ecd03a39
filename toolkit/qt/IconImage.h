// An icon resource's pixels as a Qt image. Header only, so that the build's icon tool, which has no widgets,
// makes its pictures the way the program shows its icon.
#pragma once

#include <cstring>

#include <QImage>

#include "resources/Resources.h"

namespace tk::qtui {

// The image of icon's pixels (0xAARRGGBB, row by row): each row copied whole, as QImage keeps ARGB32 in the
// same order. A null image for an icon that is not whole.
inline QImage ImageOf(const res::IconImage& icon) {
    if (!icon.Whole()) {
        return QImage();
    }
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return image;
    }
    const std::size_t row = static_cast<std::size_t>(icon.width) * sizeof(unsigned int);
    for (int y = 0; y < icon.height; ++y) {
        std::memcpy(image.scanLine(y), icon.pixels.data() + static_cast<std::size_t>(y) * icon.width, row);
    }
    return image;
}

} // namespace tk::qtui
