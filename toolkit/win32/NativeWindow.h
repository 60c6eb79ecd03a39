// What the files of the Win32 backend share: the Win32 headers, the native window that shows one window of
// the toolkit model, the windows open, and the steps that make, show and drive them. Every native window
// lives on the program's one thread.
#pragma once

#include <windows.h>
// windows.h first: the headers below build on it.
#include <commctrl.h>
#include <commdlg.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The Win32 headers name the ANSI or wide function, and the constants the toolkit declares itself, through
// macros that would replace our own names.
#undef MessageBox
#undef LoadString
#undef IDOK
#undef IDCANCEL
#undef SC_SIZE
#undef SC_MOVE
#undef SC_MINIMIZE
#undef SC_CLOSE
#undef SC_RESTORE
#undef OFN_OVERWRITEPROMPT
#undef OFN_HIDEREADONLY
#undef OFN_FILEMUSTEXIST
#undef CB_ERR

#include "toolkit/Toolkit.h"

namespace tk::win32::native {

extern HINSTANCE instance; // the program's module
// Pixels per logical inch of the screen: pixel places are scaled from 96.
extern int screenDpi;
// The templates' font size as used, in percent: less where a window would not fit the screen.
extern int fontPercent;
// The backend itself is changing the native controls: no user action.
extern bool syncing;
// An exception of the program, caught in a window procedure, thrown again outside.
extern std::exception_ptr pending;

// One native window: a modal run's dialog or a property page inside one.
struct NativeWindow {
    CWnd* model = nullptr;
    HWND hwnd = nullptr;
    NativeWindow* host = nullptr;         // pages: the dialog that holds the sheet
    std::vector<HWND> controls;           // by position in the model's controls
    HMENU menu = nullptr;                 // the menu bar, when the template has one
    std::vector<CMenu::Item> systemItems; // the system menu items appended (id, text, states)
    HWND tab = nullptr;                   // the tab control of the property sheet
    std::vector<std::string> tabCaptions;
    int focus = -1; // the model's focus control last shown
    int bigIcon = 0, smallIcon = 0;
    HWND disabledOwner = nullptr; // the window this run disabled while it runs
};

extern std::map<const CWnd*, std::unique_ptr<NativeWindow>> windows; // every window with a native window
extern std::vector<NativeWindow*> runs; // modal runs with a native window, innermost last

// The native window of model, or null.
NativeWindow* NativeOf(const CWnd* model);
// The top-level window of hwnd (itself, or the dialog that holds a page).
HWND RootOf(HWND hwnd);

// Texts (Texts.cpp): the program's texts are in the ANSI code page.
std::wstring Wide(const std::string& text);
std::string WindowText(HWND hwnd);
// Sets the window's text when it differs.
void SetText(HWND hwnd, const std::string& text);

// Icons (Icons.cpp): an icon resource made from the resources' pixels, kept for the process; null for none.
HICON IconHandle(int id);

// Dialog templates (DialogTemplate.cpp): the in-memory template a native dialog is made from.
class TemplateWriter {
public:
    void Word(WORD value) { words_.push_back(value); }
    void DWord(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const std::string& text) {
        for (wchar_t c : Wide(text))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignDWord() {
        if (words_.size() % 2 != 0)
            Word(0);
    }
    LPCDLGTEMPLATEA Get() const { return reinterpret_cast<LPCDLGTEMPLATEA>(words_.data()); }

private:
    std::vector<WORD> words_; // its storage is aligned for a DWORD
};

// A DLGTEMPLATE with its items, made from the window's template; its controls are those of the model.
void WriteTemplate(TemplateWriter& out, const CWnd& model);
// Pixels at 96 DPI, as the model gives them, in the screen's pixels (and at the font size used).
int Scaled(int pixels);
// A smaller font for every window where the largest window would not fit the screen's work area at its own
// font size (a high DPI on a small screen: 144 DPI on 1366 x 768), down to half the size.
void FitFontToWorkArea(HDC screen);

// Accessibility (Accessibility.cpp): an edit field or combo box is announced by screen readers as name.
void NameField(HWND field, const std::string& name);

// Menus (Menus.cpp).
HMENU BuildMenu(const CMenu& menu, bool popup);
// Shows the items' grey and check states; true when a top-level item changed (the bar is drawn again).
bool SyncMenu(HMENU native, const CMenu& menu);
// Shows the items the program appended to the window's system menu.
void SyncSystemMenu(NativeWindow& window);

// Native windows (NativeWindow.cpp).
// Creates the dialog of model from its template; owner is the parent window (a page's host). Null when
// Windows refuses it.
NativeWindow* CreateNative(CWnd& model, HWND owner, NativeWindow* host);
// Destroys the native window of model and those of its pages.
void DestroyNative(const CWnd* model);
// Keeps the client area the template's size once the menu bar takes its place.
void AttachMenu(NativeWindow& window);
// Centres a top-level window on its owner, or on the work area when it has none.
void Centre(HWND hwnd, HWND owner);
// Brings every open native window in line with the model.
void SyncAll();
// Where the user moved the keyboard focus among the active run's controls (Tab, a click, the tabs), the
// model's focus follows.
void FollowFocus();
// Ctrl+Tab and Ctrl+PgDn show the next page of the window's property sheet, Ctrl+Shift+Tab and Ctrl+PgUp the
// previous one, as in Windows' own property sheets; true when the key was one of these.
bool SwitchPage(NativeWindow& window, const MSG& msg);
// Throws the exception a window procedure caught, if any.
void ThrowPending();
// The top-level native window that shows owner (or the window it belongs to), or null.
HWND OwnerHwnd(const CWnd* owner);

} // namespace tk::win32::native
