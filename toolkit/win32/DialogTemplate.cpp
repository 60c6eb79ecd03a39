// The in-memory dialog templates of the native windows, and the dialog units and font size they are shown at.
#include "toolkit/win32/NativeWindow.h"

#include <algorithm>

#include "resources/Resources.h"

namespace tk::win32::native {

namespace {

struct ControlClass {
    WORD atom;
    DWORD style;
};

// Gives the predefined window class, by its ordinal, and the styles particular to a control's
// kind. WriteTemplate adds the styles that do not depend on the kind, and the disabled state.
ControlClass ClassOf(const res::ControlTemplate& control) {
    constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kComboBox = 0x0085;
    switch (control.kind) {
    case res::ControlKind::PushButton:
        return {kButton,
                static_cast<DWORD>(BS_PUSHBUTTON | WS_TABSTOP | (control.multiline ? BS_MULTILINE : 0))};
    case res::ControlKind::DefPushButton:
        return {kButton,
                static_cast<DWORD>(BS_DEFPUSHBUTTON | WS_TABSTOP | (control.multiline ? BS_MULTILINE : 0))};
    case res::ControlKind::CheckBox:
        return {kButton, BS_AUTOCHECKBOX | WS_TABSTOP};
    case res::ControlKind::Edit:
        return {kEdit, static_cast<DWORD>(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP |
                                          (control.digitsOnly ? ES_NUMBER : 0))};
    case res::ControlKind::ComboBox:
        return {kComboBox, static_cast<DWORD>(CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP |
                                              (control.verticalScroll ? WS_VSCROLL : 0))};
    case res::ControlKind::Static:
        return {kStatic, static_cast<DWORD>((control.align == res::TextAlign::Centre ? SS_CENTER : SS_LEFT) |
                                            WS_GROUP)};
    case res::ControlKind::GroupBox:
        return {kButton, BS_GROUPBOX};
    case res::ControlKind::Icon:
        return {kStatic, SS_ICON};
    }
    return {kStatic, SS_LEFT};
}

// Edits and combo boxes start empty and get their text from SyncControls. An icon's title would be
// read as the name of an icon resource; CollectControls sets the picture instead.
bool TakesText(res::ControlKind kind) {
    return kind != res::ControlKind::Icon && kind != res::ControlKind::Edit &&
           kind != res::ControlKind::ComboBox;
}

} // namespace

// Writes the dialog header, then one item for each control. Windows reads the fields by position,
// so their order and widths are fixed and no write can be moved or left out.
void WriteTemplate(TemplateWriter& out, const CWnd& model) {
    const res::DialogTemplate& tmpl = model.Template();
    // DS_SETFONT announces the point size and font name written after the title; the style and
    // those two fields belong together. WS_VISIBLE is left out, so the window can be filled and
    // placed before it is shown.
    DWORD style = DS_SETFONT | DS_3DLOOK;
    DWORD exStyle = 0;
    if (tmpl.child) {
        // DS_CONTROL and WS_EX_CONTROLPARENT let the Tab key move between the page's controls and
        // those of the dialog around it.
        style |= WS_CHILD | DS_CONTROL;
        exStyle |= WS_EX_CONTROLPARENT;
    } else {
        style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        if (tmpl.systemMenu)
            style |= WS_SYSMENU;
        if (tmpl.minimizeBox)
            style |= WS_MINIMIZEBOX;
    }
    out.DWord(style);
    out.DWord(exStyle);
    out.Word(static_cast<WORD>(tmpl.controls.size()));
    // The position stays 0, 0: Centre places a top-level window and SyncSheet a page.
    out.Word(0);
    out.Word(0);
    out.Word(static_cast<WORD>(tmpl.cx));
    out.Word(static_cast<WORD>(tmpl.cy));
    out.Word(0); // no menu: the menu bar is made from the model's menu
    out.Word(0); // the dialog class
    out.Text(model.GetWindowText());
    // Rounded down, but at least 1: 8 points at 90 percent are 720 / 100 = 7.
    out.Word(static_cast<WORD>(std::max(1, tmpl.fontPoints * fontPercent / 100)));
    out.Text(tmpl.fontName);
    for (const res::ControlTemplate& control : tmpl.controls) {
        // Each item has to start on a DWORD boundary, and the texts before it can have any length.
        out.AlignDWord();
        const ControlClass cls = ClassOf(control);
        out.DWord(WS_CHILD | WS_VISIBLE | cls.style | (control.disabled ? WS_DISABLED : 0));
        out.DWord(0);
        out.Word(static_cast<WORD>(control.x));
        out.Word(static_cast<WORD>(control.y));
        out.Word(static_cast<WORD>(control.cx));
        out.Word(static_cast<WORD>(control.cy));
        out.Word(static_cast<WORD>(control.id)); // a control without a number is 0xFFFF
        // 0xFFFF says that a class ordinal follows, not a class name.
        out.Word(0xFFFF);
        out.Word(cls.atom);
        out.Text(TakesText(control.kind) ? control.text : std::string());
        out.Word(0); // no creation data
    }
}

// Pixels at 96 DPI, as the model gives them, in the screen's pixels (and at the font size used).
int Scaled(int pixels) {
    // At 144 DPI and 90 percent, 100 pixels become 100 * 12960 / 9600 = 135.
    return ::MulDiv(pixels, screenDpi * fontPercent, 96 * 100);
}

namespace {

// The size in pixels of a top-level window made from tmpl with its font at percent of its size: dialog units
// follow the font as the dialog manager measures it (average width of the letters, height of the font).
SIZE WindowSize(HDC screen, const res::DialogTemplate& tmpl, int percent) {
    const int points = std::max(1, tmpl.fontPoints * percent / 100);
    // The negative height asks for the height of the characters without internal leading, as a
    // point size means it: 8 points at 96 DPI give 11 pixels.
    HFONT font = ::CreateFontA(-::MulDiv(points, screenDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, tmpl.fontName.c_str());
    // An empty size fits every work area, so the search in FitFontToWorkArea ends at this
    // percentage.
    if (font == nullptr)
        return SIZE{0, 0};
    const HGDIOBJ old = ::SelectObject(screen, font);
    TEXTMETRICA metrics{};
    SIZE letters{};
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ::GetTextMetricsA(screen, &metrics);
    ::GetTextExtentPoint32A(screen, kLetters, 52, &letters);
    ::SelectObject(screen, old);
    ::DeleteObject(font);
    // The 52 letters divided by 26 give twice the average width, which is then halved with
    // rounding: 338 pixels give 13, then 7.
    const int baseX = (letters.cx / 26 + 1) / 2, baseY = metrics.tmHeight;
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height: 200 units at a base width of 6 are 300 pixels.
    RECT frame{0, 0, ::MulDiv(tmpl.cx, baseX, 4), ::MulDiv(tmpl.cy, baseY, 8)};
    ::AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, tmpl.menuId != 0,
                         WS_EX_DLGMODALFRAME);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

} // namespace

// Lowers the font size in steps of 5 percent until the largest dialog fits the work area. It needs
// screenDpi to be set already, as WindowSize measures with it. When the work area cannot be read
// or there is no top-level template, fontPercent keeps its value.
void FitFontToWorkArea(HDC screen) {
    RECT area{};
    if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        return;
    const res::DialogTemplate* largest = nullptr;
    for (const res::DialogTemplate& tmpl : res::AllDialogs()) {
        // Pages are left out, as they are shown inside another dialog. Size is compared as area in
        // dialog units, and the first of two equal ones is kept.
        if (!tmpl.child && (largest == nullptr || tmpl.cx * tmpl.cy > largest->cx * largest->cy))
            largest = &tmpl;
    }
    if (largest == nullptr)
        return;
    for (int percent = 100; percent >= 50; percent -= 5) {
        const SIZE size = WindowSize(screen, *largest, percent);
        // Stored before the test, so that 50 percent remains in force when no size fits.
        fontPercent = percent;
        if (size.cx <= area.right - area.left && size.cy <= area.bottom - area.top)
            return;
    }
}

} // namespace tk::win32::native
