// The names screen readers announce for the native controls. Windows' accessibility names a button, a check
// box or a static text by its text, as the toolkit does, but an edit field or a combo box by the static text
// just before it in the window's order, which in the program's templates is not the label the user reads for
// it (the labels come after the fields). So each field answers WM_GETOBJECT with Windows' own accessible
// object for it, whose name alone is the toolkit's (tk::AccessibleName). oleacc.dll is looked up at run time:
// without it the fields keep Windows' names.
#include "toolkit/win32/NativeWindow.h"

#include <oleacc.h>

#include <map>
#include <string>

#include "toolkit/win32/SystemLibrary.h"

namespace tk::win32::native {
namespace {

// The interfaces' numbers, declared here: the import libraries' copies do not match every compiler's headers.
constexpr IID kIidAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using CreateStdAccessibleObjectFunction = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFunction = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

struct Oleacc {
    CreateStdAccessibleObjectFunction createStd = nullptr;
    LresultFromObjectFunction lresultFromObject = nullptr;
};

const Oleacc& TheOleacc() {
    static const Oleacc oleacc = [] {
        Oleacc found;
        if (const auto module = static_cast<HMODULE>(LoadSystemLibrary("oleacc.dll"))) {
            found.createStd = reinterpret_cast<CreateStdAccessibleObjectFunction>(
                reinterpret_cast<void*>(::GetProcAddress(module, "CreateStdAccessibleObject")));
            found.lresultFromObject = reinterpret_cast<LresultFromObjectFunction>(
                reinterpret_cast<void*>(::GetProcAddress(module, "LresultFromObject")));
        }
        return found;
    }();
    return oleacc;
}

// Windows' accessible object of a control with another name; everything else is the object's own.
class NamedAccessible final : public IAccessible {
public:
    NamedAccessible(IAccessible* inner, std::wstring name) : inner_(inner), name_(std::move(name)) {}
    NamedAccessible(const NamedAccessible&) = delete;
    NamedAccessible& operator=(const NamedAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, kIidUnknown) || IsEqualIID(iid, kIidDispatch) ||
            IsEqualIID(iid, kIidAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(::InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0) {
            inner_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return inner_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return inner_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return inner_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argument) override {
        return inner_->Invoke(id, iid, locale, flags, parameters, result, exception, argument);
    }

    // IAccessible: the name is the toolkit's, for the control itself.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return inner_->get_accName(child, name);
        if (name == nullptr)
            return E_POINTER;
        *name = ::SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return inner_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        return inner_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return inner_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return inner_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return inner_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return inner_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return inner_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return inner_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return inner_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return inner_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return inner_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return inner_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        return inner_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return inner_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return inner_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return inner_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return inner_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return inner_->put_accValue(child, value);
    }

private:
    ~NamedAccessible() = default;
    IAccessible* inner_;
    std::wstring name_;
    LONG references_ = 1;
};

struct NamedField {
    WNDPROC procedure = nullptr; // the control's own
    std::wstring name;
};
std::map<HWND, NamedField> namedFields;

LRESULT CALLBACK NamedFieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto found = namedFields.find(hwnd);
    if (found == namedFields.end())
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    const WNDPROC procedure = found->second.procedure;
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
        const Oleacc& oleacc = TheOleacc();
        IAccessible* standard = nullptr;
        if (SUCCEEDED(
                oleacc.createStd(hwnd, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&standard)))) {
            auto* named = new NamedAccessible(standard, found->second.name);
            const LRESULT result = oleacc.lresultFromObject(kIidAccessible, wParam, named);
            named->Release();
            return result;
        }
    } else if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        namedFields.erase(found);
    }
    return ::CallWindowProcA(procedure, hwnd, message, wParam, lParam);
}

void Name(HWND hwnd, const std::wstring& name) {
    if (hwnd == nullptr || namedFields.count(hwnd) != 0)
        return;
    NamedField field;
    field.name = name;
    field.procedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NamedFieldProc)));
    namedFields[hwnd] = field;
}

} // namespace

void NameField(HWND field, const std::string& name) {
    const Oleacc& oleacc = TheOleacc();
    if (oleacc.createStd == nullptr || oleacc.lresultFromObject == nullptr)
        return;
    const std::wstring wide = Wide(name);
    Name(field, wide);
    // A combo box's edit field, where the keyboard focus goes, is named alike.
    if (HWND edit = ::FindWindowExA(field, nullptr, "Edit", nullptr))
        Name(edit, wide);
}

} // namespace tk::win32::native
