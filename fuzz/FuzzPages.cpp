#include "fuzz/FuzzPages.h"

#include "fuzz/FuzzMachine.h"
#include "resources/Resources.h"
#include "toolkit/Toolkit.h"

namespace fuzz {

namespace {

struct PageSet {
    tk::CDialog host{res::kIdMainDialog};
    pages::COrvalundDlg orvalund;
    pages::CKvelDlg kvel;
    pages::CTorseyDlg torsey;
    tk::CPropertySheet sheet;

    PageSet() {
        MachineDir();
        sheet.AddPage(orvalund);
        sheet.AddPage(kvel);
        sheet.AddPage(torsey);
        sheet.Create(host, 0, 0);
        sheet.SetActivePage(1);
        sheet.SetActivePage(2);
    }
};

} // namespace

std::array<pages::CDriverPage*, 3> Pages() {
    // Kept for the whole process, as the main window keeps its pages.
    static PageSet* const set = new PageSet;
    return {&set->orvalund, &set->kvel, &set->torsey};
}

} // namespace fuzz
