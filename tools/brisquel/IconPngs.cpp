// brisquel-icon-pngs DIR SIZE...
// Writes the program's icon (icon resource 134) as DIR/SIZExSIZE/apps/brisquel.png for each SIZE: the icon
// theme sizes a desktop installs; its 32-pixel image, smoothed down for the smaller sizes, and the larger
// ones drawn at their size from the same shapes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "resources/Resources.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: brisquel-icon-pngs DIR SIZE...\n");
        return 2;
    }
    const res::IconImage* icon = res::FindIcon(res::kIdMainIcon);
    if (icon == nullptr || icon->width <= 0 || icon->height <= 0 ||
        icon->pixels.size() <
            static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height)) {
        std::fprintf(stderr, "brisquel-icon-pngs: the program has no icon image\n");
        return 1;
    }
    QImage image(icon->width, icon->height, QImage::Format_ARGB32);
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            image.setPixel(x, y, icon->pixels[static_cast<std::size_t>(y * icon->width + x)]);
        }
    }
    for (int arg = 2; arg < argc; ++arg) {
        const int size = std::atoi(argv[arg]);
        if (size <= 0) {
            std::fprintf(stderr, "brisquel-icon-pngs: not a size: %s\n", argv[arg]);
            return 2;
        }
        const std::string sizeName = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / sizeName / "apps";
        std::filesystem::create_directories(folder);
        // The icon's own image at its size and below (smoothed down); larger sizes drawn at their size from
        // the icon's shapes, not enlarged.
        QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size == icon->width) {
            scaled = image;
        } else if (size > icon->width) {
            if (const std::optional<res::IconImage> drawn = res::DrawIcon(res::kIdMainIcon, size)) {
                scaled = QImage(size, size, QImage::Format_ARGB32);
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        scaled.setPixel(x, y, drawn->pixels[static_cast<std::size_t>(y * size + x)]);
                    }
                }
            }
        }
        if (!scaled.save(QString::fromStdString((folder / "brisquel.png").string()), "PNG")) {
            std::fprintf(stderr, "brisquel-icon-pngs: cannot write %s\n", (folder / "brisquel.png").c_str());
            return 1;
        }
    }
    return 0;
}
