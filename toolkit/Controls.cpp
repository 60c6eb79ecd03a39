// Data exchange and the control handles the program binds to its members.
#include <algorithm>
#include <cctype>

#include "toolkit/Toolkit.h"

namespace tk {
namespace {

char Lower(char c) {
    // The cast to unsigned char comes first because std::tolower is undefined for negative values,
    // which a signed char gives for characters above 127.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Alphabetical order with letter case ignored, as a sorted list keeps its entries.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

bool BeginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    // Must come before std::equal, which reads prefix.size() characters of text without checking
    // where text ends.
    if (prefix.size() > text.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

} // namespace

// Takes the first match in list order, not the closest: with "Abcd" before "ABC", the prefix "abc"
// gives 0. An empty prefix matches entry 0 of any list that has entries.
int FindEntryBeginning(const Control& combo, const std::string& prefix) {
    for (std::size_t i = 0; i < combo.list.size(); ++i) {
        if (BeginsWithIgnoringCase(combo.list[i], prefix))
            return static_cast<int>(i);
    }
    return CComboBox::CB_ERR;
}

void DDX_Check(CDataExchange& dx, int id, int& value) {
    Control* control = dx.Window().FindControl(id);
    if (!control)
        return;
    // Saving copies from the control to the member, otherwise the member fills the control. A
    // missing control leaves both untouched.
    if (dx.SaveAndValidate())
        value = control->checked ? 1 : 0;
    else
        control->checked = value != 0 ? 1 : 0;
}

void DDX_Text(CDataExchange& dx, int id, std::string& value) {
    Control* control = dx.Window().FindControl(id);
    if (!control)
        return;
    if (dx.SaveAndValidate())
        value = control->text;
    else
        control->text = value;
}

void DDX_CBString(CDataExchange& dx, int id, std::string& value) {
    Control* control = dx.Window().FindControl(id);
    if (!control)
        return;
    if (dx.SaveAndValidate()) {
        value = control->text;
        return;
    }
    // The value need only begin an entry, and the shown text becomes the whole entry: "com" with
    // "COM1" in the list shows "COM1", and the next save brings "COM1" back into value.
    const int index = FindEntryBeginning(*control, value);
    if (index != CComboBox::CB_ERR) {
        control->curSel = index;
        control->text = control->list[static_cast<std::size_t>(index)];
    } else {
        control->text = value;
    }
}

void DDX_Control(CDataExchange& dx, int id, CControlRef& control) {
    control.Bind(dx.Window(), id);
}

// Looks the control up by id at each call instead of keeping a pointer, so callers must expect
// null.
Control* CControlRef::Get() const {
    return window_ ? window_->FindControl(id_) : nullptr;
}

void CButton::EnableWindow(bool enable) {
    if (window_)
        window_->EnableControl(id_, enable);
}

bool CButton::IsWindowEnabled() const {
    return window_ && window_->IsControlEnabled(id_);
}

int CComboBox::AddString(const std::string& text) {
    Control* control = Get();
    if (!control)
        return CB_ERR;
    auto& list = control->list;
    std::size_t at = list.size();
    if (control->tmpl && control->tmpl->sorted) {
        // upper_bound puts an entry equal but for case after those already there. It relies on the
        // list being in LessIgnoringCase order already.
        at = static_cast<std::size_t>(std::upper_bound(list.begin(), list.end(), text, LessIgnoringCase) -
                                      list.begin());
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), text);
    // Keeps the same entry selected when the new one lands at or before it: selection 2 with an
    // insert at 1 becomes 3. With no selection, -1 is below every position and stays.
    if (control->curSel >= static_cast<int>(at))
        ++control->curSel;
    return static_cast<int>(at);
}

int CComboBox::GetCount() const {
    const Control* control = Get();
    return control ? static_cast<int>(control->list.size()) : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    Control* control = Get();
    if (!control)
        return CB_ERR;
    // An index out of range, such as -1, clears both selection and text, and still returns CB_ERR.
    if (index < 0 || index >= static_cast<int>(control->list.size())) {
        control->curSel = -1;
        control->text.clear();
        return CB_ERR;
    }
    control->curSel = index;
    control->text = control->list[static_cast<std::size_t>(index)];
    return index;
}

int CComboBox::GetCurSel() const {
    const Control* control = Get();
    return control ? control->curSel : CB_ERR;
}

std::string CComboBox::GetLBText(int index) const {
    const Control* control = Get();
    if (!control || index < 0 || index >= static_cast<int>(control->list.size()))
        return {};
    return control->list[static_cast<std::size_t>(index)];
}

std::string CComboBox::GetWindowText() const {
    const Control* control = Get();
    return control ? control->text : std::string();
}

void CComboBox::SetWindowText(const std::string& text) {
    // Only the text changes; curSel keeps its value even if the text no longer matches that entry.
    if (Control* control = Get())
        control->text = text;
}

} // namespace tk
