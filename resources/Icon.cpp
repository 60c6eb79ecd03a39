// Icon 134: a nine-pin serial plug seen from the front, with its cable leaving downwards.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "resources/Resources.h"

namespace res {
namespace {

constexpr unsigned int kOutline = 0xFF3C4652;
constexpr unsigned int kFlange = 0xFF8E9AA7;
constexpr unsigned int kShell = 0xFFC9D1D9;
constexpr unsigned int kShellLight = 0xFFE6EBF0;
constexpr unsigned int kInsert = 0xFF23303D;
constexpr unsigned int kPin = 0xFFE3B64C;
constexpr unsigned int kCable = 0xFF2F5D8A;
constexpr unsigned int kCableLight = 0xFF4F82B5;

class Canvas {
public:
    explicit Canvas(IconImage& image) : image_(image) { image_.pixels.assign(32 * 32, 0x00000000); }

    void Set(int x, int y, unsigned int colour) {
        if (x >= 0 && x < 32 && y >= 0 && y < 32)
            image_.pixels[static_cast<std::size_t>(y * 32 + x)] = colour;
    }

    // A box with its corners cut, filled, with an outline.
    void RoundedBox(int left, int top, int right, int bottom, unsigned int fill, unsigned int outline) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const bool corner = (x == left || x == right) && (y == top || y == bottom);
                if (corner)
                    continue;
                const bool edge = x == left || x == right || y == top || y == bottom;
                Set(x, y, edge ? outline : fill);
            }
        }
    }

    // The D-shaped shell: a trapezoid narrowing from topHalf to bottomHalf on each side of the middle.
    void Trapezoid(int top, int bottom, double topHalf, double bottomHalf, unsigned int fill,
                   unsigned int outline) {
        for (int y = top; y <= bottom; ++y) {
            const double t = bottom == top ? 0.0 : double(y - top) / double(bottom - top);
            const double half = topHalf + (bottomHalf - topHalf) * t;
            const int reach = static_cast<int>(std::lround(half));
            const int left = 16 - reach;
            const int right = 15 + reach;
            for (int x = left; x <= right; ++x) {
                const bool edge = y == top || y == bottom || x == left || x == right;
                Set(x, y, edge ? outline : fill);
            }
        }
    }

    void Pin(int x, int y) {
        Set(x, y, kPin);
        Set(x + 1, y, kPin);
        Set(x, y + 1, kPin);
        Set(x + 1, y + 1, 0xFFB88F2E);
    }

private:
    IconImage& image_;
};

IconImage DrawSerialPlug() {
    IconImage image{.id = kIdMainIcon};
    Canvas canvas(image);
    // The cable and its strain relief, drawn first so that the flange overlaps them.
    for (int y = 22; y < 32; ++y) {
        for (int x = 13; x <= 18; ++x)
            canvas.Set(x, y, x == 13 || x == 18 ? kOutline : (x == 15 ? kCableLight : kCable));
    }
    canvas.RoundedBox(0, 7, 31, 23, kFlange, kOutline);
    canvas.Set(3, 15, kOutline); // the two screws of the flange
    canvas.Set(28, 15, kOutline);
    canvas.Trapezoid(9, 21, 12.5, 9.5, kShell, kOutline);
    for (int x = 6; x <= 25; ++x)
        canvas.Set(x, 10, kShellLight);
    canvas.Trapezoid(11, 19, 10.5, 7.5, kInsert, kInsert);
    for (int i = 0; i < 5; ++i)
        canvas.Pin(7 + 4 * i, 13);
    for (int i = 0; i < 4; ++i)
        canvas.Pin(9 + 4 * i, 16);
    return image;
}

// The same plug as shapes on the 32-unit grid of the image above (a pixel (x, y) there covers [x, x+1) x
// [y, y+1)), for drawing it at larger sizes with smooth edges instead of enlarging the pixels.
struct Shape {
    enum Kind { Box, RoundedBox, Trapezoid, Disc } kind;
    double left, top, right, bottom; // Box, RoundedBox, Trapezoid: the extent; Disc: centre (left, top)
    double a, b;                     // RoundedBox: corner radius; Trapezoid: half widths at top and bottom;
                                     // Disc: radius
    unsigned int colour;

    bool Contains(double x, double y) const {
        switch (kind) {
        case Box:
            return x >= left && x < right && y >= top && y < bottom;
        case RoundedBox: {
            if (x < left || x >= right || y < top || y >= bottom)
                return false;
            const double cx = std::clamp(x, left + a, right - a);
            const double cy = std::clamp(y, top + a, bottom - a);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= a * a;
        }
        case Trapezoid: {
            if (y < top || y >= bottom)
                return false;
            const double half = a + (b - a) * (y - top) / (bottom - top);
            return x >= 16.0 - half && x < 16.0 + half;
        }
        case Disc:
            return (x - left) * (x - left) + (y - top) * (y - top) <= a * a;
        }
        return false;
    }
};

std::vector<Shape> PlugShapes() {
    std::vector<Shape> shapes{
        // the cable with its outline and light stripe, under the flange
        {Shape::Box, 13, 22, 19, 32, 0, 0, kOutline},
        {Shape::Box, 14, 22, 18, 32, 0, 0, kCable},
        {Shape::Box, 15, 22, 16, 32, 0, 0, kCableLight},
        // the flange with its outline and two screws
        {Shape::RoundedBox, 0, 7, 32, 24, 1.5, 0, kOutline},
        {Shape::RoundedBox, 1, 8, 31, 23, 0.8, 0, kFlange},
        {Shape::Disc, 3.5, 15.5, 0, 0, 0.9, 0, kOutline},
        {Shape::Disc, 28.5, 15.5, 0, 0, 0.9, 0, kOutline},
        // the D-shaped shell, its light upper edge, and the dark insert in it
        {Shape::Trapezoid, 0, 9, 0, 22, 12.5, 9.5, kOutline},
        {Shape::Trapezoid, 0, 10, 0, 21, 11.3, 8.7, kShell},
        {Shape::Box, 6, 10, 26, 11, 0, 0, kShellLight},
        {Shape::Trapezoid, 0, 11, 0, 20, 10.5, 7.5, kInsert},
    };
    // The nine pins, each with its shadow to the lower right.
    const auto pin = [&](double x, double y) {
        shapes.push_back({Shape::Disc, x + 0.25, y + 0.25, 0, 0, 1.0, 0, 0xFFB88F2E});
        shapes.push_back({Shape::Disc, x - 0.1, y - 0.1, 0, 0, 0.85, 0, kPin});
    };
    for (int i = 0; i < 5; ++i)
        pin(8 + 4 * i, 14);
    for (int i = 0; i < 4; ++i)
        pin(10 + 4 * i, 17);
    return shapes;
}

// Each pixel takes the mean of kSamples x kSamples points in it, each the colour of the topmost shape there.
constexpr int kSamples = 4;

IconImage DrawShapes(const std::vector<Shape>& shapes, int id, int size) {
    IconImage image{.id = id, .width = size, .height = size};
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    const double unit = 32.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double alpha = 0, red = 0, green = 0, blue = 0; // premultiplied sums
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) * unit;
                    const double y = (py + (sy + 0.5) / kSamples) * unit;
                    for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
                        if (shape->Contains(x, y)) {
                            alpha += 1;
                            red += (shape->colour >> 16) & 0xFF;
                            green += (shape->colour >> 8) & 0xFF;
                            blue += shape->colour & 0xFF;
                            break;
                        }
                    }
                }
            }
            if (alpha == 0)
                continue;
            const auto channel = [&](double sum) {
                return static_cast<unsigned int>(std::lround(sum / alpha));
            };
            const auto a = static_cast<unsigned int>(std::lround(alpha * 255.0 / (kSamples * kSamples)));
            image.pixels[static_cast<std::size_t>(py * size + px)] =
                (a << 24) | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
        }
    }
    return image;
}

} // namespace

const IconImage* FindIcon(int id) {
    static const IconImage plug = DrawSerialPlug();
    return id == plug.id ? &plug : nullptr;
}

std::optional<IconImage> DrawIcon(int id, int size) {
    if (id != kIdMainIcon || size <= 0)
        return std::nullopt;
    return DrawShapes(PlugShapes(), id, size);
}

} // namespace res
