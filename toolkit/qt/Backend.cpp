// The toolkit's backend for the Qt desktop (QtBackend): modal runs as windows, message boxes, file dialogs.
#include <algorithm>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>

#include "toolkit/qt/DesktopStyle.h"
#include "toolkit/qt/DialogView.h"
#include "toolkit/qt/MachineFileDialog.h"
#include "toolkit/qt/MessageBoxView.h"

namespace tk::qtui {

namespace {

std::vector<DialogView*> openViews; // the windows of the open modal runs, innermost last
int syncDepth = 0;
std::filesystem::path machineFolder;
std::string lastFileFolder; // the Windows folder of the file chosen last
Observer* observer = nullptr;
std::function<void(const std::exception&)> failureReporter;

struct Notice {
    QString caption;
    QString text;
    MessageIcon icon;
};
std::vector<Notice> notices; // waiting to be shown, oldest first

class SyncScope {
public:
    SyncScope() { ++syncDepth; }
    ~SyncScope() { --syncDepth; }
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;
};

// The window that shows owner: its dialog's, or that of the dialog whose sheet holds the page.
DialogView* ViewOf(const CWnd* owner) {
    if (owner == nullptr) {
        return nullptr;
    }
    for (auto it = openViews.rbegin(); it != openViews.rend(); ++it) {
        CDialog& dialog = (*it)->Dialog();
        if (&dialog == owner) {
            return *it;
        }
        if (CPropertySheet* sheet = dialog.Sheet()) {
            for (int index = 0; index < sheet->GetPageCount(); ++index) {
                if (sheet->GetPage(index) == owner) {
                    return *it;
                }
            }
        }
    }
    return nullptr;
}

// The user's own focus moves (the Tab key, a click into a field) become the model's focus.
void FollowFocus() {
    static bool connected = false;
    if (connected || qApp == nullptr) {
        return;
    }
    connected = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (Syncing() || now == nullptr) {
            return;
        }
        for (DialogView* view : openViews) {
            if (view->isAncestorOf(now)) {
                view->NoteFocus(now);
            }
        }
    });
}

} // namespace

QString FromAnsi(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToAnsi(const QString& text) {
    return text.toLatin1().toStdString();
}

bool Syncing() {
    return syncDepth > 0;
}

void SyncAll() {
    const SyncScope scope;
    for (DialogView* view : openViews) {
        view->Sync();
    }
}

void Act(const std::function<std::string()>& action) {
    if (Syncing()) {
        return;
    }
    try {
        const std::string refused = action();
        if (!refused.empty()) {
            qWarning("brisquel: %s", refused.c_str());
        }
    } catch (const std::exception& error) {
        // The command could not go on (the machine under it failed): it ends here, the windows stay.
        SyncAll();
        ShowNotices();
        if (failureReporter) {
            failureReporter(error);
        } else {
            qWarning("brisquel: %s", error.what());
        }
    }
    SyncAll();
    ShowNotices();
    for (DialogView* view : std::vector<DialogView*>(openViews)) {
        if (view->Dialog().IsEnded() && view->Loop() != nullptr) {
            view->Loop()->exit(0);
        }
    }
}

void SetFailureReporter(std::function<void(const std::exception&)> reporter) {
    failureReporter = std::move(reporter);
}

void PostNotice(const QString& caption, const QString& text, MessageIcon icon) {
    for (const Notice& waiting : notices) {
        if (waiting.caption == caption && waiting.text == text) {
            return;
        }
    }
    notices.push_back({caption, text, icon});
}

void ShowNotices() {
    while (!notices.empty()) {
        const Notice notice = notices.front();
        notices.erase(notices.begin());
        ShowMessage(TopDialogWidget(), notice.caption, notice.text, notice.icon);
    }
}

void SetObserver(Observer* watcher) {
    observer = watcher;
}

QIcon IconOf(int iconId) {
    const res::IconImage* image = res::FindIcon(iconId);
    if (image == nullptr || image->width <= 0 || image->height <= 0 ||
        image->pixels.size() <
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height)) {
        return QIcon();
    }
    QImage picture(image->width, image->height, QImage::Format_ARGB32);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            picture.setPixel(x, y, image->pixels[static_cast<std::size_t>(y * image->width + x)]);
        }
    }
    return QIcon(QPixmap::fromImage(picture));
}

void SetMachineFolder(const std::filesystem::path& folder) {
    machineFolder = folder;
}

std::filesystem::path MachineFolder() {
    return machineFolder;
}

QDialog* TopDialogWidget() {
    return openViews.empty() ? nullptr : openViews.back();
}

QWidget* ControlWidget(int id) {
    return openViews.empty() ? nullptr : openViews.back()->ControlWidget(id);
}

QtBackend::QtBackend() {
    QApplication::setStyle(new DesktopStyle); // the application owns it
}

void QtBackend::RunModalLoop(CDialog& dialog) {
    FollowFocus();
    SyncAll();
    DialogView view(dialog, openViews.empty() ? nullptr : openViews.back());
    openViews.push_back(&view);
    {
        const SyncScope scope;
        view.Sync();
        view.show();
        view.raise();
        view.activateWindow();
    }
    if (observer != nullptr) {
        observer->Opened(dialog);
    }
    ShowNotices(); // what went wrong while the window was being made
    QEventLoop loop;
    view.SetLoop(&loop);
    if (!dialog.IsEnded()) {
        loop.exec(QEventLoop::DialogExec);
    }
    view.SetLoop(nullptr);
    openViews.erase(std::find(openViews.begin(), openViews.end(), &view));
    const SyncScope scope; // hiding moves the focus: that is not the user's doing
    view.hide();
}

void QtBackend::ModalClosed(CDialog& dialog, int result) {
    SyncAll();
    if (observer != nullptr) {
        observer->Closed(dialog, result);
    }
}

void QtBackend::PageCreated(CPropertyPage& page) {
    // The page's widgets are built by the next update of its window, which follows every user action.
    if (observer != nullptr) {
        observer->PageCreated(page);
    }
}

int ShowMessage(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                const QStringList& buttons) {
    MessageBoxView box(parent, caption, text, icon, buttons);
    if (observer != nullptr) {
        observer->MessageShown(ToAnsi(text), ToAnsi(caption), icon);
    }
    box.exec();
    return box.Chosen();
}

int QtBackend::ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                              MessageIcon icon) {
    SyncAll();
    ShowNotices(); // what went wrong beneath the program comes before what the program makes of it
    ShowMessage(ViewOf(owner), FromAnsi(caption), FromAnsi(text), icon);
    SyncAll();
    return IDOK;
}

std::optional<std::string> QtBackend::ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) {
    SyncAll();
    ShowNotices();
    QWidget* parent = ViewOf(owner);
    if (parent == nullptr) {
        parent = TopDialogWidget();
    }
    // A dialog opens in the folder of the file chosen last, at first in C:\.
    MachineFileDialog dialog(MachineFolder(), request, lastFileFolder.empty() ? "C:\\" : lastFileFolder,
                             parent);
    const bool accepted = dialog.exec() == QDialog::Accepted && dialog.Chosen();
    SyncAll();
    if (observer != nullptr) {
        observer->FileDialogEnded(request, accepted ? dialog.Chosen() : std::nullopt);
    }
    if (!accepted) {
        return std::nullopt;
    }
    const std::string chosen = *dialog.Chosen();
    lastFileFolder = chosen.substr(0, chosen.find_last_of('\\') + 1);
    return chosen;
}

} // namespace tk::qtui
