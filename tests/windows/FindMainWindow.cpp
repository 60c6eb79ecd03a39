// The Windows runs' window finder: waits (up to a bound) for a visible top-level window of the given class
// and caption. By default the window must also have a menu, the mark of Brisquel's main window: a message box
// of the same caption and class has none; `dialog` takes a window without a menu (the Welcome dialog, a
// message box). Prints the window's handle, or with ITEM the text of its control ITEM, and exits 0 when
// found, 1 when not within the bound, 2 on wrong arguments. With `fits` in place of ITEM it prints the
// window's rectangle and the screen's work area, and exits 0 only when the one lies within the other.
//   find-main-window CLASS CAPTION MILLISECONDS [menu|dialog] [ITEM|fits]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
                    return rect.left >= area.left && rect.top >= area.top && rect.right <= area.right &&
                                   rect.bottom <= area.bottom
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
