// Browse in both options dialogs: a save-file dialog for event trace logs that offers the name as it stands
// in the field, typed or chosen before; the chosen path replaces it, a cancelled dialog leaves it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/GLOptionsDlg.h"
#include "options/TraceOptionsDlg.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/MachineFixture.h"
#include "tests/fake_toolkit/UserActions.h"

namespace {

using BrowseTest = MachineTest;

// Two clicks on Browse tell the cases apart: the first is answered with C:\Logs\chosen.etl and
// must offer the typed C:\Typed.etl, not the name in the record; the second is cancelled and must
// offer chosen.etl, which then stays in the field.
TEST_F(BrowseTest, OffersTheShownNameInASaveDialogForTraceLogs) {
    const struct {
        const char* dialog;
        // A factory, since the two dialogs differ in type and each is built inside the loop, after
        // the toolkit has been reset.
        std::function<std::unique_ptr<tk::CDialog>()> make;
    } cases[] = {
        {"Trace Logging Options",
         [] {
             return std::make_unique<options::CTraceOptionsDlg>(
                 "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\HarluneKvelTrace.etl*", false);
         }},
        {"Global Logger Options",
         [] {
             return std::make_unique<options::CGLOptionsDlg>(
                 "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*C:\\HarluneGlobalTrace.etl*");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        fake::Toolkit().Reset();
        // Answers are taken in order, one for each Browse; std::nullopt stands for the user
        // cancelling the file dialog.
        fake::Toolkit().fileAnswers = {"C:\\Logs\\chosen.etl", std::nullopt};
        std::vector<std::string> names;
        const fake::Action look = [&names](tk::CDialog& d) {
            names.push_back(d.GetDlgItemText(res::kIdOptBaseName));
        };
        // The elements of the braced list are const, so each action is copied into the loop
        // variable and that copy is moved into the queue.
        for (fake::Action action :
             {fake::Type(res::kIdOptBaseName, "C:\\Typed.etl"), fake::Click(res::kIdOptBrowse), look,
              fake::Click(res::kIdOptBrowse), look})
            fake::Toolkit().modalActions.push_back(std::move(action));
        const std::unique_ptr<tk::CDialog> dialog = c.make();
        dialog->DoModal();

        EXPECT_EQ(names, (std::vector<std::string>{"C:\\Logs\\chosen.etl", "C:\\Logs\\chosen.etl"}));
        const auto& requests = fake::Toolkit().fileDialogs;
        // Stops here on a wrong count, since the lines below index both requests.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].open);
        EXPECT_EQ(requests[0].filter, "Event Trace Log (*.etl)|*.etl||");
        EXPECT_EQ(requests[0].defaultExtension, "etl");
        EXPECT_EQ(tk::FileDialogFlagNames(requests[0].flags), "OFN_HIDEREADONLY");
        EXPECT_EQ(requests[0].initialName, "C:\\Typed.etl");
        EXPECT_EQ(requests[1].initialName, "C:\\Logs\\chosen.etl");
    }
}

} // namespace
