// The texts of native windows: the program's texts are in the ANSI code page.
#include "toolkit/win32/NativeWindow.h"

namespace tk::win32::native {

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    // This call only measures; given an explicit length, it counts no terminating zero.
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string WindowText(HWND hwnd) {
    const int length = ::GetWindowTextLengthA(hwnd);
    // GetWindowTextA also writes a terminating zero, hence one char more.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(hwnd, text.data(), length + 1);
    // The length reported first may be too large, so the copied count decides.
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

void SetText(HWND hwnd, const std::string& text) {
    // Setting equal text again would send an edit's caret back to the start.
    if (WindowText(hwnd) != text)
        ::SetWindowTextA(hwnd, text.c_str());
}

} // namespace tk::win32::native
