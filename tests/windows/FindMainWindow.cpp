// The Windows runs' window finder: waits (up to a bound) for a visible top-level window of the given class
// and caption. By default the window must also have a menu, the mark of Brisquel's main window: a message box
// of the same caption and class has none; `dialog` takes a window without a menu (the Welcome dialog, a
// message box). Prints the window's handle, or with ITEM the text of its control ITEM, and exits 0 when
// found, 1 when not within the bound, 2 on wrong arguments. With `fits` in place of ITEM it prints the
// window's rectangle and the screen's work area, and exits 0 only when the one lies within the other and the
// square of every check box shown in it (on the page on top as well) is drawn whole.
//   find-main-window CLASS CAPTION MILLISECONDS [menu|dialog] [ITEM|fits]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The square of a check box, as drawn on the screen: the box's pixels are read back, and the square (at its
// left, about its middle, as wide as the system draws it at this DPI) is whole when its top and bottom edges
// are there, rows of one colour across most of it that is neither the square's inside nor the box's
// background. A box too low for its square shows only the square's left and right edges.
bool SquareWhole(HWND box) {
    RECT rect{};
    ::GetWindowRect(box, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = ::GetDC(nullptr);
    const int side = ::MulDiv(12, ::GetDeviceCaps(screen, LOGPIXELSY), 96) + 1;
    if (width <= side + 2 || height <= 0) {
        ::ReleaseDC(nullptr, screen);
        return false;
    }
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::GdiFlush();
    std::vector<DWORD> pixels(static_cast<const DWORD*>(bits),
                              static_cast<const DWORD*>(bits) + width * height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF; };
    const DWORD background = at(side + 1, 0);
    const DWORD inside = at(side / 2, height / 2);
    int edges = 0;
    for (int y = 0; y < height; ++y) {
        const DWORD colour = at(side / 2, y);
        if (colour == background || colour == inside)
            continue;
        int same = 0;
        for (int x = 1; x < side - 1; ++x)
            same += at(x, y) == colour ? 1 : 0;
        edges += same * 2 >= side - 2 ? 1 : 0; // the corners may be rounded
    }
    return edges >= 2;
}

// Every check box shown in window and in the dialogs inside it (the page on top), whose square is not whole.
void CutSquares(HWND window, std::vector<int>& cut) {
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child))
            continue;
        char name[32] = {};
        ::GetClassNameA(child, name, sizeof name);
        const LONG_PTR style = ::GetWindowLongPtrA(child, GWL_STYLE);
        if (std::strcmp(name, "#32770") == 0)
            CutSquares(child, cut);
        else if (_stricmp(name, "Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX &&
                 !SquareWhole(child))
            cut.push_back(::GetDlgCtrlID(child));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6 ||
        (argc >= 5 && std::strcmp(argv[4], "menu") != 0 && std::strcmp(argv[4], "dialog") != 0)) {
        std::fprintf(stderr,
                     "usage: find-main-window CLASS CAPTION MILLISECONDS [menu|dialog] [ITEM|fits]\n");
        return 2;
    }
    const DWORD bound = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    const bool needsMenu = argc < 5 || std::strcmp(argv[4], "menu") == 0;
    const bool fits = argc == 6 && std::strcmp(argv[5], "fits") == 0;
    const int item = argc == 6 && !fits ? std::atoi(argv[5]) : -1;
    ::SetProcessDPIAware(); // the screen's own pixels, as the program sees them
    const DWORD start = ::GetTickCount();
    HWND other = nullptr;
    for (;;) {
        for (HWND window = ::FindWindowExA(nullptr, nullptr, argv[1], argv[2]); window != nullptr;
             window = ::FindWindowExA(nullptr, window, argv[1], argv[2])) {
            if (!::IsWindowVisible(window))
                continue;
            if (!needsMenu || ::GetMenu(window) != nullptr) {
                if (fits) {
                    RECT rect{}, area{};
                    ::GetWindowRect(window, &rect);
                    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
                    std::printf("window %ld,%ld-%ld,%ld work area %ld,%ld-%ld,%ld\n", rect.left, rect.top,
                                rect.right, rect.bottom, area.left, area.top, area.right, area.bottom);
                    // The window may still be drawing itself: a square that is cut stays cut, one that is
                    // whole is whole once drawn.
                    std::vector<int> cut;
                    for (int tries = 0; tries < 25; ++tries) {
                        cut.clear();
                        CutSquares(window, cut);
                        if (cut.empty())
                            break;
                        ::Sleep(200);
                    }
                    for (int id : cut)
                        std::printf("the square of check box %d is cut\n", id);
                    return rect.left >= area.left && rect.top >= area.top && rect.right <= area.right &&
                                   rect.bottom <= area.bottom && cut.empty()
                               ? 0
                               : 1;
                }
                if (item >= 0) {
                    char text[1024] = {};
                    ::GetDlgItemTextA(window, item, text, sizeof text);
                    std::printf("%s\n", text);
                } else {
                    std::printf("%llu\n",
                                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
                }
                return 0;
            }
            other = window;
        }
        if (::GetTickCount() - start >= bound)
            break;
        ::Sleep(100);
    }
    if (other != nullptr)
        std::fprintf(stderr,
                     "find-main-window: a window \"%s\" of class %s without a menu (a message box?)\n",
                     argv[2], argv[1]);
    else
        std::fprintf(stderr, "find-main-window: no window \"%s\" of class %s\n", argv[2], argv[1]);
    return 1;
}
