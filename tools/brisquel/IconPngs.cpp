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
#include "toolkit/qt/IconImage.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: brisquel-icon-pngs DIR SIZE...\n");
        return 2;
    }
    const res::IconImage* icon = res::FindIcon(res::kIdMainIcon);
    const QImage image = icon != nullptr ? tk::qtui::ImageOf(*icon) : QImage();
    if (image.isNull()) {
        std::fprintf(stderr, "brisquel-icon-pngs: the program has no icon image\n");
        return 1;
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
                scaled = tk::qtui::ImageOf(*drawn);
            }
        }
        if (!scaled.save(QString::fromStdString((folder / "brisquel.png").string()), "PNG")) {
            std::fprintf(stderr, "brisquel-icon-pngs: cannot write %s\n", (folder / "brisquel.png").c_str());
            return 1;
        }
    }
    return 0;
}
