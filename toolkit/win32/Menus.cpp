// The menu bar and the system menu of the native windows.
#include "toolkit/win32/NativeWindow.h"

#include <utility>
#include <vector>

namespace tk::win32::native {

// Builds submenus by recursion. An appended submenu belongs to its parent, so destroying the
// outermost menu destroys them all. Grey and check marks are not set here; SyncMenu does that.
HMENU BuildMenu(const CMenu& menu, bool popup) {
    HMENU native = popup ? ::CreatePopupMenu() : ::CreateMenu();
    for (const CMenu::Item& item : menu.Items()) {
        if (item.separator)
            ::AppendMenuA(native, MF_SEPARATOR, 0, nullptr);
        else if (item.popup)
            ::AppendMenuA(native, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildMenu(*item.popup, true)),
                          item.text.c_str());
        else
            ::AppendMenuA(native, MF_STRING, static_cast<UINT_PTR>(item.id), item.text.c_str());
    }
    return native;
}

// Windows finds an item by its command id in the submenus too, so the recursion passes the same
// outermost handle down. The result tells whether an item turned grey or normal, upon which Sync
// redraws the menu bar; a changed check mark alone does not count.
bool SyncMenu(HMENU native, const CMenu& menu) {
    bool changed = false;
    for (const CMenu::Item& item : menu.Items()) {
        if (item.popup) {
            // The call stands left of the ||, so a submenu is still brought up to date after an
            // earlier change.
            changed = SyncMenu(native, *item.popup) || changed;
            continue;
        }
        if (item.separator)
            continue;
        const UINT state = ::GetMenuState(native, static_cast<UINT>(item.id), MF_BYCOMMAND);
        // The native menu has no item with this id.
        if (state == static_cast<UINT>(-1))
            continue;
        const bool grey = (state & MF_GRAYED) != 0;
        const bool check = (state & MF_CHECKED) != 0;
        if (grey != item.disabled) {
            ::EnableMenuItem(native, static_cast<UINT>(item.id),
                             MF_BYCOMMAND | (item.disabled ? MF_GRAYED : MF_ENABLED));
            changed = true;
        }
        if (check != item.checked)
            ::CheckMenuItem(native, static_cast<UINT>(item.id),
                            MF_BYCOMMAND | (item.checked ? MF_CHECKED : MF_UNCHECKED));
    }
    return changed;
}

bool SameItems(const std::vector<CMenu::Item>& a, const std::vector<CMenu::Item>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].separator != b[i].separator ||
            a[i].disabled != b[i].disabled || a[i].checked != b[i].checked)
            return false;
    }
    return true;
}

// Compares the model's items with the copy kept from the last build and, on a difference, starts
// again from the standard menu and appends them all. With no items the standard menu stays.
void SyncSystemMenu(NativeWindow& window) {
    const CMenu* menu = window.model->SystemMenu();
    const std::vector<CMenu::Item> none;
    const std::vector<CMenu::Item>& items = menu != nullptr ? menu->Items() : none;
    if (SameItems(items, window.systemItems))
        return;
    ::GetSystemMenu(window.hwnd, TRUE); // back to the standard items
    window.systemItems.clear();
    if (items.empty())
        return;
    // The reset has destroyed the window's earlier menu, so the handle has to be fetched anew.
    HMENU native = ::GetSystemMenu(window.hwnd, FALSE);
    for (const CMenu::Item& item : items) {
        if (item.separator)
            ::AppendMenuA(native, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuA(native,
                          MF_STRING | (item.disabled ? MF_GRAYED : 0u) | (item.checked ? MF_CHECKED : 0u),
                          static_cast<UINT_PTR>(item.id), item.text.c_str());
        // Holds just the fields that SameItems compares; popup is not among them.
        CMenu::Item copy;
        copy.id = item.id;
        copy.text = item.text;
        copy.separator = item.separator;
        copy.disabled = item.disabled;
        copy.checked = item.checked;
        window.systemItems.push_back(std::move(copy));
    }
}

} // namespace tk::win32::native
