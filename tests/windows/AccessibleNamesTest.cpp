// What a screen reader is told of every control of every window of the program, asked as a screen reader
// asks: through oleacc (AccessibleObjectFromWindow, accName) of the native windows the Win32 backend shows.
// Each control's name is the toolkit's (tk::AccessibleName): a button's, a check box's or a text's own text,
// a field's label; a combo box's edit field, where the keyboard focus goes, is named as its combo box.
#include "toolkit/win32/NativeWindow.h"

#include <oleacc.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DriverCatalogue.h"
#include "toolkit/win32/Win32Toolkit.h"

namespace {

using namespace tk::win32::native;

constexpr IID kIidAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

std::string AccessibleNameOf(HWND hwnd) {
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, kIidAccessible,
                                            reinterpret_cast<void**>(&object))))
        return "(no accessible object)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::string text;
    if (object->get_accName(self, &name) == S_OK && name != nullptr) {
        const int length = ::WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0));
        ::WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), length, nullptr, nullptr);
        ::SysFreeString(name);
    }
    object->Release();
    return text;
}

void ExpectNamed(const tk::CWnd& model) {
    const NativeWindow* window = NativeOf(&model);
    ASSERT_NE(window, nullptr) << model.TemplateId();
    const std::vector<tk::Control>& controls = model.Controls();
    for (std::size_t index = 0; index < controls.size() && index < window->controls.size(); ++index) {
        if (controls[index].kind == res::ControlKind::Icon)
            continue;
        const std::string name = tk::AccessibleName(model.Template(), index);
        HWND hwnd = window->controls[index];
        EXPECT_EQ(AccessibleNameOf(hwnd), name) << "window " << model.TemplateId() << " control " << index;
        if (controls[index].kind == res::ControlKind::ComboBox) {
            HWND edit = ::FindWindowExA(hwnd, nullptr, "Edit", nullptr);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(AccessibleNameOf(edit), name) << "window " << model.TemplateId() << " combo's field";
        }
    }
}

// A window of the program, shown; once its modal loop runs, its controls are asked for their names and the
// window ends.
class Probe : public tk::CDialog {
public:
    explicit Probe(int id) : CDialog(id) {}
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        if (TemplateId() == res::kIdMainDialog) {
            for (const core::DriverEntry& driver : core::Drivers())
                pages.push_back(std::make_unique<tk::CPropertyPage>(driver.pageDialogId));
            for (const auto& page : pages)
                sheet.AddPage(*page);
            sheet.Create(*this, 20, 25);
        }
        current = this;
        ::SetTimer(nullptr, 0, 10, &Check);
        return true;
    }
    bool OnCommand(int id) override { return id == tk::IDCANCEL ? (EndDialog(tk::IDCANCEL), true) : true; }

private:
    static void CALLBACK Check(HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        Probe& probe = *current;
        ExpectNamed(probe);
        for (int index = 0; index < probe.sheet.GetPageCount(); ++index) {
            probe.sheet.SetActivePage(index);
            SyncAll();
            ExpectNamed(*probe.sheet.GetPage(index));
        }
        probe.EndDialog(tk::IDCANCEL);
        ::PostThreadMessageA(::GetCurrentThreadId(), WM_NULL, 0, 0);
    }
    static inline Probe* current = nullptr;
    tk::CPropertySheet sheet;
    std::vector<std::unique_ptr<tk::CPropertyPage>> pages;
};

TEST(AccessibleNames, EveryControlOfEveryWindowIsNamedAsTheToolkitNamesIt) {
    ::CoInitialize(nullptr);
    tk::win32::Initialise();
    tk::win32::Win32Backend backend;
    const tk::BackendScope installed(backend);
    for (const int id : {res::kIdMainDialog, res::kIdTraceOptionsDialog, res::kIdGlobalLoggerOptionsDialog,
                         res::kIdWelcomeDialog, res::kIdAboutDialog}) {
        Probe probe(id);
        probe.DoModal();
    }
    ::CoUninitialize();
}

} // namespace
