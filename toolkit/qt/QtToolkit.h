// The Qt 6 desktop backend of the toolkit: each modal run shows a window built from the dialog's template,
// keeps it in step with the toolkit's model of that window and feeds the user's actions back as CWnd user
// actions.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QIcon>
#include <QMetaObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include "resources/Resources.h"
#include "toolkit/Toolkit.h"

class QDialog;
class QStyle;
class QWidget;

namespace tk::qtui {

// Dialog base units of a font: the average width of "A".."Z" "a".."z" and the height of a line, in pixels.
struct BaseUnits {
    double x = 0;
    double y = 0;
};

// The font a template asks for ("MS Sans Serif", 8 points), with a sans-serif fallback where it is missing.
QFont TemplateFont(const res::DialogTemplate& dialog);
BaseUnits BaseUnitsOf(const QFont& font);
// A rectangle in dialog units to pixels: x * bu.x / 4, y * bu.y / 8, rounded to the nearest pixel.
QRect DialogToPixels(int x, int y, int cx, int cy, BaseUnits bu);

// Finds the host file or folder that holds a Windows path of the machine whose drives the file dialogs show
// ("C:\Dir\f.bqc"): returns 0 with the host path in *host, or Windows' status for a path the machine refuses
// (3: a missing folder or a path that would leave the machine, 123: a forbidden character, 206: a name longer
// than 255 characters). The program's main gives it to the backend.
using PathResolver = std::function<unsigned(std::string_view windowsPath, std::filesystem::path* host)>;
inline constexpr unsigned kErrorInvalidName = 123;
inline constexpr unsigned kErrorFilenameTooLong = 206;

// What the backend reports as it shows the program's windows, for a caller that records them (a script
// runner): the same moments at which the scripted backend writes its transcript.
class Observer {
public:
    Observer() = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    virtual ~Observer() = default;
    virtual void Opened(CDialog& dialog) = 0;             // its window is shown
    virtual void Closed(CDialog& dialog, int result) = 0; // its modal run ended
    virtual void PageCreated(CPropertyPage& page) = 0;    // it got its window
    virtual void MessageShown(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    virtual void FileDialogEnded(const FileDialogRequest& request,
                                 const std::optional<std::string>& path) = 0;
};

// A text of the program (single-byte ANSI, code page 1252, as the platform layer keeps it) as a Qt text, and
// back; a character code page 1252 has not becomes "?", as Windows' own conversion makes it.
QString FromAnsi(const std::string& text);
std::string ToAnsi(const QString& text);

// An icon resource as a Qt icon; a null icon when there is none.
QIcon IconOf(int iconId);

class DialogView;

// The backend itself, installed by the program before its first window. It keeps what it shows: the windows
// of the open modal runs, the notices waiting, the folder of the file chosen last.
class QtBackend final : public Backend {
public:
    // Gives the application the windows' style (DesktopStyle). The file dialogs show the drives that
    // machinePaths finds (none without it).
    explicit QtBackend(PathResolver machinePaths = {});
    ~QtBackend() override;

    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;

    // A user action whose command is left by an exception (a platform layer that cannot go on) ends there;
    // the windows stay open and reporter tells the user (by default the text goes to the log).
    void SetFailureReporter(std::function<void(const std::exception&)> reporter);
    // Null for none.
    void SetObserver(Observer* observer);

    // A message of the desktop program itself (not of the program), raised where no window may be shown:
    // inside a platform call. It is shown before the program's next message box or file dialog, or when the
    // user action at hand ends, whichever comes first; a text already waiting is not added again.
    void PostNotice(const QString& caption, const QString& text, MessageIcon icon);
    // Shows the notices waiting, if any.
    void ShowNotices();
    // Shows a message box as the program's message boxes look (buttons: their texts, the first the default,
    // OK when none) and waits for its answer: the index of the button chosen.
    int ShowMessage(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                    const QStringList& buttons = {QStringLiteral("OK")});

    // The window of the innermost open modal dialog, or null when none is open.
    QDialog* TopDialogWidget() const;
    // The widget of control id of the innermost modal dialog (or of the page on top of its property sheet).
    QWidget* ControlWidget(int id) const;

    // For the windows: runs a user action on the model; then brings every open window up to date and ends
    // the modal runs of the dialogs that ended.
    void Act(const std::function<std::string()>& action);
    // Brings every open window up to date with the model.
    void SyncAll();
    // True while windows are being brought up to date: the widgets' signals are then not the user's.
    bool Syncing() const { return syncDepth_ > 0; }
    // The style that draws a group box's title on its frame line; null when Qt has none such.
    QStyle* GroupBoxStyle();

private:
    class SyncScope;
    DialogView* ViewOf(const CWnd* owner) const;
    // The user's own focus moves (the Tab key, a click into a field) become the model's focus.
    void FollowFocus();

    struct Notice {
        QString caption;
        QString text;
        MessageIcon icon;
    };

    PathResolver machinePaths_;
    std::vector<DialogView*> openViews_; // the windows of the open modal runs, innermost last
    int syncDepth_ = 0;
    std::string lastFileFolder_; // the Windows folder of the file chosen last
    Observer* observer_ = nullptr;
    std::function<void(const std::exception&)> failureReporter_;
    std::vector<Notice> notices_; // waiting to be shown, oldest first
    QMetaObject::Connection focusFollower_;
    std::unique_ptr<QStyle> groupBoxStyle_;
    bool groupBoxStyleMade_ = false;
};

} // namespace tk::qtui
