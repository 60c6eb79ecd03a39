// The window of one modal run: built from the dialog's template, kept in step with the toolkit's model of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QFont>

#include "toolkit/Toolkit.h"
#include "toolkit/qt/QtToolkit.h"

class QAction;
class QEventLoop;
class QMenu;
class QMenuBar;
class QTabWidget;

namespace tk::qtui {

class DialogView : public QDialog {
public:
    DialogView(QtBackend& backend, CDialog& dialog, QWidget* parent);

    CDialog& Dialog() const { return dialog_; }

    // Shows the model's state: caption, icon, controls, focus, pages, menus.
    void Sync();
    QEventLoop* Loop() const { return loop_; }
    void SetLoop(QEventLoop* loop) { loop_ = loop; }

    // The widget of control id of the dialog, or of the page on top of its property sheet.
    QWidget* ControlWidget(int id) const;
    // The user moved the keyboard focus to widget (or to a widget inside it).
    void NoteFocus(QWidget* widget);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    // The widgets of one window of the model (the dialog, or one page), parallel to its Controls().
    struct WindowWidgets {
        CWnd* window = nullptr;
        QWidget* container = nullptr;
        std::vector<QWidget*> widgets; // one per control of the window, in its order
        std::vector<QRect> designed;   // the place each control's template gives it, in pixels
        int focus = 0;                 // the model's focus as last shown
    };

    // The client area and everything in it, in fonts fontScale_ times the templates' size.
    void BuildClient();
    // A template's font at this window's scale.
    QFont Font(const res::DialogTemplate& tmpl) const;
    void BuildControls(WindowWidgets& target, BaseUnits units);
    void SyncControls(WindowWidgets& target);
    void SyncFocus(WindowWidgets& target);
    void BuildSheet();
    void SyncSheet();
    void BuildMenu();
    // The menu bar and its menus show the window's font, as its controls do: one font for the whole window.
    void SetMenuFont();
    void SyncMenu();
    void ShowSystemMenu(const QPoint& globalPos);
    WindowWidgets* PageWidgets(CPropertyPage* page);
    // Tab goes through the controls in the model's tab order (CWnd::UserKey).
    void OrderTabs();
    // Ctrl+Tab, Ctrl+PgDn (forward) and Ctrl+Shift+Tab, Ctrl+PgUp (back) bring the next or previous page to
    // the front, as the user's tab selection; false for other keys.
    bool SwitchPageByKey(const QKeyEvent& event);
    // The user brings the page at index to the front.
    void SelectTab(int index);

    QtBackend& backend_;
    CDialog& dialog_;
    QFont font_; // the window's font: its template's, at fontScale_
    BaseUnits units_;
    // Below 1 when the window at its designed size would not fit the screen: its dialog units are as much
    // smaller, so that every control stays in reach.
    double fontScale_ = 1.0;
    QEventLoop* loop_ = nullptr;
    QWidget* client_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::string menuShape_;
    std::vector<std::pair<int, QAction*>> menuActions_;
    QTabWidget* tabs_ = nullptr;
    WindowWidgets own_;
    std::vector<WindowWidgets> pages_; // one per page of the sheet, in tab order
    int iconShown_ = -1;
};

} // namespace tk::qtui
