// The toolkit's backend for the Qt desktop (QtBackend): modal runs as windows, message boxes, file dialogs.
#include <algorithm>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QStyleFactory>

#include "core/Ansi.h"
#include "toolkit/qt/DesktopStyle.h"
#include "toolkit/qt/DialogView.h"
#include "toolkit/qt/IconImage.h"
#include "toolkit/qt/MachineFileDialog.h"
#include "toolkit/qt/MessageBoxView.h"

namespace tk::qtui {

QString FromAnsi(const std::string& text) {
    return QString::fromStdString(core::AnsiToUtf8(text));
}

// The whole text is converted in one go where that works; only when it fails is each character
// tried alone, so one that has no ANSI form costs just itself: three characters with an
// unconvertible middle one give "a?b".
std::string ToAnsi(const QString& text) {
    if (std::optional<std::string> ansi = core::Utf8ToAnsi(text.toStdString())) {
        return *ansi;
    }
    std::string ansi;
    // Going by code points rather than QChars keeps a surrogate pair together, so it becomes one
    // "?" and not two.
    for (const char32_t character : text.toUcs4()) {
        const std::optional<std::string> one =
            core::Utf8ToAnsi(QString::fromUcs4(&character, 1).toStdString());
        ansi += one ? *one : std::string("?");
    }
    return ansi;
}

// An unknown id or an image that cannot be made gives a null icon, which DialogView tests for
// before it sets a pixmap.
QIcon IconOf(int iconId) {
    const res::IconImage* icon = res::FindIcon(iconId);
    const QImage image = icon != nullptr ? ImageOf(*icon) : QImage();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Marks widget changes made by the program while it lives. It counts instead of setting a flag, so
// that an inner scope's end does not end the outer one.
class QtBackend::SyncScope {
public:
    explicit SyncScope(QtBackend& backend) : backend_(backend) { ++backend_.syncDepth_; }
    ~SyncScope() { --backend_.syncDepth_; }
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;

private:
    QtBackend& backend_;
};

QtBackend::QtBackend(PathResolver machinePaths) : machinePaths_(std::move(machinePaths)) {
    QApplication::setStyle(new DesktopStyle); // the application owns it
}

QtBackend::~QtBackend() {
    // The connection hangs on qApp, not on this object, and its lambda holds this: left connected,
    // it would be called after the backend is gone.
    QObject::disconnect(focusFollower_);
}

// The window that shows owner: its dialog's, or that of the dialog whose sheet holds the page.
DialogView* QtBackend::ViewOf(const CWnd* owner) const {
    if (owner == nullptr) {
        return nullptr;
    }
    // Newest window first; null when no open window shows owner.
    for (auto it = openViews_.rbegin(); it != openViews_.rend(); ++it) {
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

void QtBackend::FollowFocus() {
    if (focusFollower_ || qApp == nullptr) {
        return;
    }
    focusFollower_ =
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* now) {
            // Focus moved by an update or by hiding a window is not the user's choice, and a null
            // now means that no widget here has the focus: in both cases the model keeps its
            // control.
            if (Syncing() || now == nullptr) {
                return;
            }
            for (DialogView* view : openViews_) {
                // isAncestorOf stops at window borders, so a dialog's focus is not noted in the
                // window beneath it, though that is its parent.
                if (view->isAncestorOf(now)) {
                    view->NoteFocus(now);
                }
            }
        });
}

QStyle* QtBackend::GroupBoxStyle() {
    // The flag records the attempt, not its success: a style that cannot be created stays null and
    // is not asked for again.
    if (!groupBoxStyleMade_) {
        groupBoxStyleMade_ = true;
        groupBoxStyle_.reset(QStyleFactory::create(QStringLiteral("Windows")));
    }
    return groupBoxStyle_.get();
}

void QtBackend::SyncAll() {
    const SyncScope scope(*this);
    for (DialogView* view : openViews_) {
        view->Sync();
    }
}

// The way user input reaches the model: the action runs, the windows are brought up to date,
// waiting notices are shown, then the loops of ended dialogs are left. The string an action
// returns is the reason for a refusal, empty when it was carried out.
void QtBackend::Act(const std::function<std::string()>& action) {
    if (Syncing()) {
        return;
    }
    try {
        // The action may open a dialog of its own; this call then returns only after that dialog's
        // loop has ended.
        const std::string refused = action();
        if (!refused.empty()) {
            qWarning("brisquel: %s", refused.c_str());
        }
    } catch (const std::exception& error) {
        // The command could not go on (the machine under it failed): it ends here, the windows stay.
        SyncAll();
        ShowNotices();
        if (failureReporter_) {
            failureReporter_(error);
        } else {
            qWarning("brisquel: %s", error.what());
        }
    }
    SyncAll();
    ShowNotices();
    // A dialog beneath the top one may have ended too, so all are looked at. exit only tells a
    // loop to stop: an outer one returns once the loops inside it have. A window without a loop
    // yet is handled by RunModalLoop's own IsEnded test.
    for (DialogView* view : std::vector<DialogView*>(openViews_)) {
        if (view->Dialog().IsEnded() && view->Loop() != nullptr) {
            view->Loop()->exit(0);
        }
    }
}

void QtBackend::SetFailureReporter(std::function<void(const std::exception&)> reporter) {
    failureReporter_ = std::move(reporter);
}

void QtBackend::SetObserver(Observer* observer) {
    observer_ = observer;
}

// Only queues; ShowNotices shows it later. A notice equal in caption and text to one still waiting
// is dropped, whatever its icon, but may be queued again once that one was taken out.
void QtBackend::PostNotice(const QString& caption, const QString& text, MessageIcon icon) {
    for (const Notice& waiting : notices_) {
        if (waiting.caption == caption && waiting.text == text) {
            return;
        }
    }
    notices_.push_back({caption, text, icon});
}

void QtBackend::ShowNotices() {
    while (!notices_.empty()) {
        const Notice notice = notices_.front();
        // Taken out before it is shown: the box runs an event loop, in which this method can be
        // entered again and would otherwise show the same notice twice.
        notices_.erase(notices_.begin());
        ShowMessage(TopDialogWidget(), notice.caption, notice.text, notice.icon);
    }
}

QDialog* QtBackend::TopDialogWidget() const {
    return openViews_.empty() ? nullptr : openViews_.back();
}

QWidget* QtBackend::ControlWidget(int id) const {
    return openViews_.empty() ? nullptr : openViews_.back()->ControlWidget(id);
}

void QtBackend::RunModalLoop(CDialog& dialog) {
    FollowFocus();
    SyncAll();
    DialogView view(*this, dialog, openViews_.empty() ? nullptr : openViews_.back());
    openViews_.push_back(&view);
    {
        // The scope ends before the observer is called, since Act ignores whatever arrives while
        // one is alive.
        const SyncScope scope(*this);
        view.Sync();
        view.show();
        view.raise();
        view.activateWindow();
    }
    if (observer_ != nullptr) {
        observer_->Opened(dialog);
    }
    ShowNotices(); // what went wrong while the window was being made
    QEventLoop loop;
    view.SetLoop(&loop);
    // The observer or a notice's event loop may already have ended the dialog, when Act had no
    // loop to exit; exec would then wait for an exit that was missed.
    if (!dialog.IsEnded()) {
        loop.exec(QEventLoop::DialogExec);
    }
    // The loop is destroyed before the view, so the view must not keep its address.
    view.SetLoop(nullptr);
    openViews_.erase(std::find(openViews_.begin(), openViews_.end(), &view));
    const SyncScope scope(*this); // hiding moves the focus: that is not the user's doing
    view.hide();
}

void QtBackend::ModalClosed(CDialog& dialog, int result) {
    SyncAll();
    if (observer_ != nullptr) {
        observer_->Closed(dialog, result);
    }
}

void QtBackend::PageCreated(CPropertyPage& page) {
    // The page's widgets are built by the next update of its window, which follows every user action.
    if (observer_ != nullptr) {
        observer_->PageCreated(page);
    }
}

int QtBackend::ShowMessage(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                           const QStringList& buttons) {
    MessageBoxView box(parent, caption, text, icon, buttons);
    // Told before exec, which returns only when the box is closed.
    if (observer_ != nullptr) {
        observer_->MessageShown(ToAnsi(text), ToAnsi(caption), icon);
    }
    box.exec();
    return box.Chosen();
}

int QtBackend::ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                              MessageIcon icon) {
    // The program is stopped in the middle of an action here, so the windows have not yet been
    // updated with what it changed so far.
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
    MachineFileDialog dialog(machinePaths_, request, lastFileFolder_.empty() ? "C:\\" : lastFileFolder_,
                             parent);
    // Both conditions matter: the path is read through the optional below without another test.
    const bool accepted = dialog.exec() == QDialog::Accepted && dialog.Chosen();
    SyncAll();
    if (observer_ != nullptr) {
        observer_->FileDialogEnded(request, accepted ? dialog.Chosen() : std::nullopt);
    }
    if (!accepted) {
        return std::nullopt;
    }
    const std::string chosen = *dialog.Chosen();
    lastFileFolder_ = chosen.substr(0, chosen.find_last_of('\\') + 1);
    return chosen;
}

} // namespace tk::qtui
