// A driver page in the main window's tabbed container, on the fresh simulated machine of MachineTest, with
// the Global Logger options at their default.
#pragma once

#include <memory>
#include <string>

#include "options/ProgramWide.h"
#include "pages/DriverPage.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/MachineFixture.h"

class PageTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        options::GlobalLoggerOptions() = std::string(core::kGlobalLoggerDefaultOptions);
    }
    void TearDown() override {
        page_.reset();
        sheet_.reset();
        fake::Toolkit().Reset();
        MachineTest::TearDown();
    }

    // Makes the page and gives it its window, as the main window's container does for the tab on top.
    template <class Page>
    pages::CDriverPage& Open() {
        page_.reset();
        sheet_ = std::make_unique<tk::CPropertySheet>();
        page_ = std::make_unique<Page>();
        sheet_->AddPage(*page_);
        sheet_->Create(mainWindow_, 0, 0);
        return *page_;
    }
    pages::CDriverPage& OpenIndex(core::DriverIndex index) {
        switch (index) {
        case core::kOrvalundIndex:
            return Open<pages::COrvalundDlg>();
        case core::kKvelIndex:
            return Open<pages::CKvelDlg>();
        default:
            return Open<pages::CTorseyDlg>();
        }
    }

    pages::CDriverPage& Page() { return *page_; }
    // The main window that holds the page's container.
    tk::CDialog& MainWindow() { return mainWindow_; }

private:
    tk::CDialog mainWindow_{res::kIdMainDialog};
    std::unique_ptr<tk::CPropertySheet> sheet_;
    std::unique_ptr<pages::CDriverPage> page_;
};
