// Icon 134: a nine-pin serial plug seen from the front, with its cable leaving downwards.
#include <cmath>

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

} // namespace

const IconImage* FindIcon(int id) {
    static const IconImage plug = DrawSerialPlug();
    return id == plug.id ? &plug : nullptr;
}

} // namespace res
