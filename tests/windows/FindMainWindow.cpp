// The smoke test's window finder: waits (up to a bound) for a visible top-level window of the given class and
// caption that also has a menu, the mark of Brisquel's main window: a message box of the same caption and
// class has none. Prints the window's handle and exits 0 when found, 1 when not within the bound, 2 on wrong
// arguments.
//   find-main-window CLASS CAPTION MILLISECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: find-main-window CLASS CAPTION MILLISECONDS\n");
        return 2;
    }
    const DWORD bound = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    const DWORD start = ::GetTickCount();
    HWND other = nullptr;
    for (;;) {
        for (HWND window = ::FindWindowExA(nullptr, nullptr, argv[1], argv[2]); window != nullptr;
             window = ::FindWindowExA(nullptr, window, argv[1], argv[2])) {
            if (!::IsWindowVisible(window))
                continue;
            if (::GetMenu(window) != nullptr) {
                std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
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
