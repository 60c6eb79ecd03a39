// The Qt 6 desktop backend of the toolkit: each modal run shows a window built from the dialog's template,
// keeps it in step with the toolkit's model of that window and feeds the user's actions back as CWnd user
// actions.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QStringList>

#include "resources/Resources.h"
#include "toolkit/Toolkit.h"

class QDialog;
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

// The simulated machine's folder: file dialogs show its drives ("C:\Dir\f.bqc" is drive_c/Dir/f.bqc).
void SetMachineFolder(const std::filesystem::path& folder);
std::filesystem::path MachineFolder();

// A user action whose command is left by an exception (a platform layer that cannot go on) ends there; the
// windows stay open and reporter tells the user (by default the text goes to the log).
void SetFailureReporter(std::function<void(const std::exception&)> reporter);

// A message of the desktop program itself (not of the program), raised where no window may be shown: inside a
// platform call. It is shown before the program's next message box or file dialog, or when the user action
// at hand ends, whichever comes first; a text already waiting is not added again.
void PostNotice(const QString& caption, const QString& text, MessageIcon icon);
// Shows the notices waiting, if any.
void ShowNotices();
// Shows a message box as the program's message boxes look (buttons: their texts, the first the default, OK
// when none) and waits for its answer: the index of the button chosen.
int ShowMessage(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                const QStringList& buttons = {QStringLiteral("OK")});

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
// Null for none.
void SetObserver(Observer* observer);

// An icon resource as a Qt icon; a null icon when there is none.
QIcon IconOf(int iconId);

// The window of the innermost open modal dialog, or null when none is open.
QDialog* TopDialogWidget();
// The widget of control id of the innermost modal dialog (or of the page on top of its property sheet).
QWidget* ControlWidget(int id);

// The backend itself, installed by the program before its first window.
class QtBackend final : public Backend {
public:
    // Gives the application the windows' style (DesktopStyle).
    QtBackend();
    void RunModalLoop(CDialog& dialog) override;
    void ModalClosed(CDialog& dialog, int result) override;
    void PageCreated(CPropertyPage& page) override;
    int ShowMessageBox(const CWnd* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const CWnd* owner, const FileDialogRequest& request) override;
};

} // namespace tk::qtui
