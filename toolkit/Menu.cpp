/*
 * Builds a menu tree from resource items and finds or changes its command items by number. Each
 * popup menu is owned by its item, and the constructor recurses through the children. Checking,
 * enabling and FindItem share one depth-first search, Find, where the first match wins.
 */
#include "toolkit/Toolkit.h"

namespace tk {

CMenu::CMenu(const std::vector<res::MenuItem>& items) {
    for (const auto& source : items) {
        Item item;
        item.id = source.id;
        item.text = source.text;
        item.separator = source.separator;
        item.disabled = source.disabled;
        item.checked = source.checked;
        // An item numbered 0 becomes a popup even without children; one with children is a popup
        // whatever its number.
        if (!source.separator && (source.id == 0 || !source.children.empty()))
            item.popup = std::make_unique<CMenu>(source.children);
        items_.push_back(std::move(item));
    }
}

CMenu* CMenu::GetSubMenu(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return nullptr;
    return items_[static_cast<std::size_t>(index)].popup.get();
}

CMenu::Item* CMenu::Find(int id) {
    for (auto& item : items_) {
        // A popup's own number is not compared, only those of the items below it.
        if (item.popup) {
            if (Item* found = item.popup->Find(id))
                return found;
        } else if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

const CMenu::Item* CMenu::FindItem(int id) const {
    return const_cast<CMenu*>(this)->Find(id);
}

int CMenu::CheckMenuItem(int id, bool checked) {
    Item* item = Find(id);
    if (!item)
        return -1;
    const int previous = item->checked ? 1 : 0;
    item->checked = checked;
    return previous;
}

int CMenu::EnableMenuItem(int id, bool enabled) {
    Item* item = Find(id);
    if (!item)
        return -1;
    // The field stores the opposite state, so 1 means it was enabled.
    const int previous = item->disabled ? 0 : 1;
    item->disabled = !enabled;
    return previous;
}

void CMenu::AppendSeparator() {
    Item item;
    item.separator = true;
    items_.push_back(std::move(item));
}

void CMenu::AppendItem(int id, const std::string& text) {
    Item item;
    item.id = id;
    item.text = text;
    items_.push_back(std::move(item));
}

} // namespace tk
