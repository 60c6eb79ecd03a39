#include "toolkit/qt/DialogView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tk::qtui {

namespace {

constexpr int kComboFieldHeight = 13; // dialog units: the edit field of a drop-down, its list folded away

// What a window manager puts around a window's client area (borders and title bar), in the display's pixels:
// room kept free when a window is fitted to the screen.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// A check box or a one-line text whose words come out wider in the font at hand than in the template's font
// grows to the right (a centred one to both sides) rather than cut its text off; designed is the place its
// template gives it, in pixels.
void FitOneLine(QWidget* widget, const QRect& designed) {
    const int needed = widget->sizeHint().width();
    QRect place = designed;
    if (needed > designed.width()) {
        place.setWidth(needed);
        const auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && (label->alignment() & Qt::AlignHCenter) != 0) {
            place.moveLeft(designed.left() - (needed - designed.width()) / 2);
        }
    }
    if (widget->geometry() != place) {
        widget->setGeometry(place);
    }
}

// A check box is a button over its whole control rectangle, as on Windows: a click anywhere in it toggles the
// box, not only one on the tick mark or the text.
class WholeRectCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A combo box whose list, when it opens, shows the first entry that begins with the edit field's text and
// takes it into the field, as Windows' combo box does: the model decides (CWnd::UserDropDown) before the list
// is shown.
class DroppingComboBox : public QComboBox {
public:
    DroppingComboBox(QWidget* parent, std::function<void()> dropping)
        : QComboBox(parent), dropping_(std::move(dropping)) {}
    void showPopup() override {
        dropping_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> dropping_;
};

// A label shows "&Name" as Windows does: the & marks the mnemonic, "&&" is one &.
QString LabelText(const std::string& text) {
    return FromAnsi(ShownText(text));
}

// A push button whose text may wrap: the lines broken at blanks to fit width.
QString WrapButtonText(const QFontMetrics& metrics, const QString& text, int width) {
    QString wrapped, line;
    for (const QString& word : text.split(' ')) {
        const QString candidate = line.isEmpty() ? word : line + ' ' + word;
        // The & is left out of the measure because it takes no room on the button. A word wider
        // than the button still gets a line of its own, since an empty line accepts whatever
        // comes.
        if (!line.isEmpty() && metrics.horizontalAdvance(QString(candidate).remove('&')) > width) {
            wrapped += line + '\n';
            line = word;
        } else {
            line = candidate;
        }
    }
    return wrapped + line;
}

// Sets a widget's text only when it differs, so that a field being edited keeps its cursor.
template <class W>
void SetTextIfChanged(W* widget, const QString& text) {
    if (widget->text() != text) {
        widget->setText(text);
    }
}

} // namespace

DialogView::DialogView(QtBackend& backend, CDialog& dialog, QWidget* parent)
    : QDialog(parent, parent == nullptr ? Qt::Window : Qt::Dialog), backend_(backend), dialog_(dialog) {
    const res::DialogTemplate& tmpl = dialog_.Template();
    // CustomizeWindowHint switches off the default title bar, so the buttons the window gets are
    // the ones asked for here from the template.
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
    if (tmpl.systemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (tmpl.minimizeBox) {
        flags |= Qt::WindowMinimizeButtonHint;
    } else {
        flags &= ~Qt::WindowMinimizeButtonHint;
    }
    setWindowFlags(flags);
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("dialog-%1").arg(tmpl.id));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize); // not resizable: the client keeps the template's size
    BuildMenu();
    BuildClient();

    // A window larger than the screen's free area (a large scale factor, a small screen) keeps its design in
    // smaller dialog units, as Windows shrinks a dialog's font, so that every control can be reached.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The frame sizes are in the display's pixels but Qt's geometry is in scaled ones: at a ratio
    // of 2 the frame takes 8 by 24 of Qt's units.
    const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QSize room =
        screen->availableGeometry().size() - QSize(static_cast<int>(std::ceil(kFrameWidth / ratio)),
                                                   static_cast<int>(std::ceil(kFrameHeight / ratio)));
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Asked anew on each attempt, since a narrower client can make the menu bar wrap onto more
        // lines and grow taller.
        const int menu = menuBar_ != nullptr ? menuBar_->heightForWidth(client_->width()) : 0;
        const QSize needed(client_->width(), client_->height() + std::max(menu, 0));
        if (needed.width() <= room.width() && needed.height() <= room.height()) {
            break;
        }
        const double shrink =
            std::min(static_cast<double>(room.width()) / needed.width(),
                     static_cast<double>(room.height() - std::max(menu, 0)) / client_->height());
        // Text does not shrink quite in proportion: a little more each time until the window fits.
        fontScale_ *= std::clamp(shrink, 0.3, 1.0) * (1.0 - 0.02 * (attempt + 1));
        BuildClient();
    }
}

// The client and the pages both take their font from here, so a window made smaller to fit the
// screen shrinks its pages along with it.
QFont DialogView::Font(const res::DialogTemplate& tmpl) const {
    QFont font = TemplateFont(tmpl);
    if (fontScale_ != 1.0) {
        font.setPointSizeF(font.pointSizeF() * fontScale_);
    }
    return font;
}

// Makes the client with its controls and sheet, and is called again for every change of
// fontScale_. The font comes first, then the units measured from it, then all sizes in those
// units.
void DialogView::BuildClient() {
    if (client_ != nullptr) {
        layout()->removeWidget(client_);
        delete client_; // with its controls and the sheet
        // These records point at widgets that went with the old client. Clearing tabs_ also
        // matters to BuildSheet, which makes no second sheet while it is set.
        own_ = WindowWidgets();
        pages_.clear();
        tabs_ = nullptr;
    }
    const res::DialogTemplate& tmpl = dialog_.Template();
    font_ = Font(tmpl);
    units_ = BaseUnitsOf(font_);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    client_->setFont(font_);
    SetMenuFont();
    client_->setFixedSize(DialogToPixels(0, 0, tmpl.cx, tmpl.cy, units_).size());
    layout()->addWidget(client_);

    own_.window = &dialog_;
    own_.container = client_;
    BuildControls(own_, units_);
    BuildSheet();
}

void DialogView::BuildControls(WindowWidgets& target, BaseUnits units) {
    CWnd& window = *target.window;
    const std::vector<Control>& controls = window.Controls();
    target.widgets.assign(controls.size(), nullptr);
    target.designed.assign(controls.size(), QRect());
    std::vector<QWidget*> groups;
    for (std::size_t index = 0; index < controls.size(); ++index) {
        const Control& control = controls[index];
        const res::ControlTemplate* tmpl = control.tmpl;
        if (tmpl == nullptr && index < window.Template().controls.size()) {
            tmpl = &window.Template().controls[index];
        }
        const QRect place =
            tmpl != nullptr ? DialogToPixels(tmpl->x, tmpl->y, tmpl->cx, tmpl->cy, units) : QRect();
        const int id = control.id;
        QWidget* widget = nullptr;
        switch (control.kind) {
        case res::ControlKind::PushButton:
        case res::ControlKind::DefPushButton: {
            auto* button = new QPushButton(target.container);
            button->setAutoDefault(false); // Enter is the dialog's: the focused button, else the default one
            button->setDefault(control.kind == res::ControlKind::DefPushButton);
            connect(button, &QPushButton::clicked, this,
                    [this, id] { backend_.Act([this, id] { return dialog_.UserClick(id); }); });
            widget = button;
            break;
        }
        case res::ControlKind::CheckBox: {
            auto* box = new WholeRectCheckBox(target.container);
            connect(box, &QCheckBox::clicked, this,
                    [this, id] { backend_.Act([this, id] { return dialog_.UserClick(id); }); });
            widget = box;
            break;
        }
        case res::ControlKind::Edit: {
            auto* edit = new QLineEdit(target.container);
            connect(edit, &QLineEdit::textEdited, this, [this, id, edit](const QString& text) {
                NoteFocus(edit); // the user types where the keys go
                backend_.Act([this, id, text] { return dialog_.UserType(id, ToAnsi(text)); });
            });
            widget = edit;
            break;
        }
        case res::ControlKind::ComboBox: {
            auto* combo = new DroppingComboBox(target.container, [this, id] {
                backend_.Act([this, id] { return dialog_.UserDropDown(id); });
            });
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setCompleter(nullptr); // the field keeps what is typed: no entry is completed inline
            combo->setMaxVisibleItems(std::max(1, tmpl != nullptr ? tmpl->cy / 10 : 8));
            connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, id, combo](const QString& text) {
                NoteFocus(combo); // the user types where the keys go
                backend_.Act([this, id, text] { return dialog_.UserType(id, ToAnsi(text)); });
            });
            connect(combo, &QComboBox::activated, this, [this, id, combo](int entry) {
                const std::string text = ToAnsi(combo->itemText(entry));
                backend_.Act([this, id, text] { return dialog_.UserSelect(id, text); });
            });
            widget = combo;
            break;
        }
        case res::ControlKind::Static: {
            auto* label = new QLabel(target.container);
            // A text with room for more than one line wraps at word ends, as Windows' static texts do.
            label->setWordWrap(place.height() >= 2 * label->fontMetrics().height());
            const bool centred = tmpl != nullptr && tmpl->align == res::TextAlign::Centre;
            label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
            widget = label;
            break;
        }
        case res::ControlKind::GroupBox: {
            widget = new QGroupBox(target.container);
            // The frame's top line runs through the middle of the title, as the templates were laid out for.
            if (QStyle* style = backend_.GroupBoxStyle()) {
                widget->setStyle(style);
            }
            groups.push_back(widget);
            break;
        }
        case res::ControlKind::Icon: {
            auto* label = new QLabel(target.container);
            const QIcon icon = IconOf(tmpl != nullptr ? tmpl->iconId : 0);
            if (!icon.isNull()) {
                label->setPixmap(icon.pixmap(32, 32));
            }
            widget = label;
            break;
        }
        }
        QRect geometry = place;
        if (control.kind == res::ControlKind::Icon) {
            geometry.setSize(QSize(32, 32)); // an icon control takes the icon's own size
        } else if (control.kind == res::ControlKind::ComboBox) {
            const int field = DialogToPixels(0, 0, 0, kComboFieldHeight, units).height();
            geometry.setHeight(std::min(geometry.height(), field));
        } else if (control.kind == res::ControlKind::CheckBox) {
            // The square is drawn whole: a box lower than its square (a small font at a large scale) grows to
            // the square's height about its middle.
            QStyleOptionButton option;
            option.initFrom(widget);
            const int square = widget->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
            if (geometry.height() < square) {
                const int grow = square - geometry.height();
                geometry.adjust(0, -grow / 2, 0, grow - grow / 2);
            }
        }
        widget->setGeometry(geometry);
        target.designed[index] = geometry;
        widget->setObjectName(id == res::kIdStatic ? QStringLiteral("static")
                                                   : QStringLiteral("control-%1").arg(id));
        // What a screen reader announces: the control's text, or a field's label.
        if (index < window.Template().controls.size()) {
            widget->setAccessibleName(FromAnsi(AccessibleName(window.Template(), index)));
        }
        target.widgets[index] = widget;
    }
    for (QWidget* group : groups) {
        group->lower(); // a group box frames the controls in it, it does not cover them
    }
    SyncControls(target);
}

void DialogView::SyncControls(WindowWidgets& target) {
    const std::vector<Control>& controls = target.window->Controls();
    if (controls.size() != target.widgets.size()) {
        return;
    }
    for (std::size_t index = 0; index < controls.size(); ++index) {
        const Control& control = controls[index];
        QWidget* widget = target.widgets[index];
        const QSignalBlocker blocker(widget);
        widget->setEnabled(control.enabled);
        switch (control.kind) {
        case res::ControlKind::PushButton:
        case res::ControlKind::DefPushButton: {
            auto* button = static_cast<QPushButton*>(widget);
            QString text = FromAnsi(control.text);
            if (control.tmpl != nullptr && control.tmpl->multiline) {
                text = WrapButtonText(button->fontMetrics(), text, button->width() - 8);
            }
            SetTextIfChanged(button, text);
            break;
        }
        case res::ControlKind::CheckBox: {
            auto* box = static_cast<QCheckBox*>(widget);
            SetTextIfChanged(box, FromAnsi(control.text));
            box->setChecked(control.checked != 0);
            FitOneLine(box, target.designed[index]);
            break;
        }
        case res::ControlKind::Edit: {
            auto* edit = static_cast<QLineEdit*>(widget);
            edit->setMaxLength(control.limitText > 0 ? control.limitText : 32767);
            if (control.digitsOnly != (edit->validator() != nullptr)) {
                edit->setValidator(control.digitsOnly
                                       ? new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit)
                                       : nullptr);
            }
            SetTextIfChanged(edit, FromAnsi(control.text));
            break;
        }
        case res::ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(widget);
            bool same = combo->count() == static_cast<int>(control.list.size());
            for (int entry = 0; same && entry < combo->count(); ++entry) {
                same = combo->itemText(entry) == FromAnsi(control.list[entry]);
            }
            if (!same) {
                combo->clear();
                for (const std::string& entry : control.list) {
                    combo->addItem(FromAnsi(entry));
                }
            }
            const QString text = FromAnsi(control.text);
            const bool sameText = combo->currentText() == text;
            const int cursor = combo->lineEdit()->cursorPosition();
            if (combo->currentIndex() != control.curSel) {
                combo->setCurrentIndex(control.curSel);
            }
            if (combo->currentText() != text) {
                combo->setEditText(text);
                if (sameText) {
                    combo->lineEdit()->setCursorPosition(cursor); // the text being typed stays as it was
                }
            }
            break;
        }
        case res::ControlKind::Static: {
            auto* label = static_cast<QLabel*>(widget);
            SetTextIfChanged(label, LabelText(control.text));
            if (!label->wordWrap()) {
                FitOneLine(label, target.designed[index]);
            }
            break;
        }
        case res::ControlKind::GroupBox: {
            auto* group = static_cast<QGroupBox*>(widget);
            if (group->title() != FromAnsi(control.text)) {
                group->setTitle(FromAnsi(control.text));
            }
            break;
        }
        case res::ControlKind::Icon:
            break;
        }
    }
}

void DialogView::SyncFocus(WindowWidgets& target) {
    const int focus = target.window->FocusedControl();
    if (focus == target.focus) {
        return;
    }
    if (focus == 0 && &target == &own_ && tabs_ != nullptr) {
        // The window shares its focus with the page on top: a control of the page keeps it, else the tabs
        // take it (as after a tab was chosen, or a control that had it was disabled).
        if (!dialog_.TabsHaveFocus()) {
            return;
        }
        target.focus = focus;
        tabs_->tabBar()->setFocus(Qt::OtherFocusReason);
        return;
    }
    target.focus = focus;
    const std::vector<Control>& controls = target.window->Controls();
    for (std::size_t index = 0; index < controls.size() && index < target.widgets.size(); ++index) {
        if (controls[index].id == focus && focus != res::kIdStatic) {
            QWidget* widget = target.widgets[index];
            widget->setFocus(Qt::OtherFocusReason);
            // The program moved the focus: an edit field's text is selected, so that typing replaces it.
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                edit->selectAll();
            } else if (auto* combo = qobject_cast<QComboBox*>(widget);
                       combo != nullptr && combo->lineEdit()) {
                combo->lineEdit()->selectAll();
            }
            return;
        }
    }
}

void DialogView::BuildSheet() {
    CPropertySheet* sheet = dialog_.Sheet();
    if (sheet == nullptr || !sheet->IsCreated() || tabs_ != nullptr) {
        return;
    }
    tabs_ = new QTabWidget(client_);
    tabs_->setObjectName(QStringLiteral("sheet"));
    // A click on a tab gives the tabs the focus, as Windows' tab control takes it.
    tabs_->tabBar()->setFocusPolicy(Qt::StrongFocus);
    for (int index = 0; index < sheet->GetPageCount(); ++index) {
        CPropertyPage* page = sheet->GetPage(index);
        const res::DialogTemplate& tmpl = page->Template();
        auto* container = new QWidget;
        container->setObjectName(QStringLiteral("page-%1").arg(tmpl.id));
        container->installEventFilter(this); // a click on the page's own surface
        container->setFont(Font(tmpl));
        const QSize size = DialogToPixels(0, 0, tmpl.cx, tmpl.cy, BaseUnitsOf(Font(tmpl))).size();
        container->setMinimumSize(size);
        tabs_->addTab(container, FromAnsi(page->HasWindow() ? page->GetWindowText() : tmpl.caption));
        WindowWidgets widgets;
        widgets.window = page;
        widgets.container = container;
        pages_.push_back(widgets);
    }
    // The sheet takes the size of its largest page with the tabs and the frame around it.
    tabs_->move(sheet->X(), sheet->Y());
    tabs_->resize(tabs_->minimumSizeHint().expandedTo(tabs_->sizeHint()));
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (!backend_.Syncing()) {
            SelectTab(index);
        }
    });
    // The page keys reach the tabs before the tab widget's own handling of them.
    tabs_->installEventFilter(this);
}

// Asks the model for the page by the caption its tab shows. If the model stays on another page,
// the sync after the action turns the tabs back to that one.
void DialogView::SelectTab(int index) {
    CPropertySheet* sheet = dialog_.Sheet();
    CPropertyPage* page = sheet != nullptr ? sheet->GetPage(index) : nullptr;
    if (page == nullptr) {
        return;
    }
    const std::string caption = page->HasWindow() ? page->GetWindowText() : page->Template().caption;
    backend_.Act([this, caption] { return dialog_.UserSelectTab(caption); });
}

// Returns true when the key was used up. The tabs' event filter and keyPressEvent both ask here,
// so the page keys work wherever the focus is, as long as the key reaches one of them. Ctrl is
// needed, and Alt rules the key out.
bool DialogView::SwitchPageByKey(const QKeyEvent& event) {
    CPropertySheet* sheet = dialog_.Sheet();
    if (sheet == nullptr || sheet->GetPageCount() == 0 || (event.modifiers() & Qt::ControlModifier) == 0 ||
        (event.modifiers() & Qt::AltModifier) != 0) {
        return false;
    }
    const bool shift = (event.modifiers() & Qt::ShiftModifier) != 0;
    int step = 0;
    switch (event.key()) {
    case Qt::Key_Tab:
        step = shift ? -1 : 1;
        break;
    // Qt usually reports Shift+Tab as this key of its own, so the direction is fixed here without
    // looking at shift.
    case Qt::Key_Backtab:
        step = -1;
        break;
    case Qt::Key_PageDown:
        // With shift held the step stays 0, and the key is left to whoever else wants it.
        step = shift ? 0 : 1;
        break;
    case Qt::Key_PageUp:
        step = shift ? 0 : -1;
        break;
    default:
        break;
    }
    if (step == 0) {
        return false;
    }
    const int count = sheet->GetPageCount();
    // Adding count keeps the sum from going negative, so the pages run in a ring: of 3, page 0
    // with step -1 gives 2, and page 2 with step 1 gives 0. No active page counts as page 0.
    SelectTab((std::max(sheet->GetActiveIndex(), 0) + step + count) % count);
    return true;
}

bool DialogView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabs_ && event->type() == QEvent::KeyPress &&
        SwitchPageByKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (WindowWidgets& page : pages_) {
            if (watched == page.container && page.window->HasWindow()) {
                CWnd* window = page.window;
                backend_.Act([window] { return window->UserClickSurface(); });
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DialogView::SyncSheet() {
    BuildSheet();
    CPropertySheet* sheet = dialog_.Sheet();
    if (tabs_ == nullptr || sheet == nullptr) {
        return;
    }
    for (std::size_t index = 0; index < pages_.size(); ++index) {
        WindowWidgets& page = pages_[index];
        if (page.window->HasWindow()) {
            if (page.widgets.empty() && !page.window->Controls().empty()) {
                // A page's controls are placed in the units of its own template font.
                BuildControls(page, BaseUnitsOf(Font(page.window->Template())));
                for (QWidget* widget : page.widgets) {
                    widget->show();
                }
                OrderTabs();
            }
            SyncControls(page);
            tabs_->setTabText(static_cast<int>(index), FromAnsi(page.window->GetWindowText()));
        }
    }
    const int active = sheet->GetActiveIndex();
    if (active >= 0 && active < tabs_->count() && tabs_->currentIndex() != active) {
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(active);
    }
}

void DialogView::OrderTabs() {
    // The window's controls, then each page's (those of the hidden pages are passed over), then the tabs.
    QWidget* previous = nullptr;
    const auto follow = [&previous](QWidget* widget) {
        if (widget->focusPolicy() == Qt::NoFocus) {
            return;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    };
    for (QWidget* widget : own_.widgets) {
        follow(widget);
    }
    for (const WindowWidgets& page : pages_) {
        for (QWidget* widget : page.widgets) {
            follow(widget);
        }
    }
    follow(tabs_->tabBar());
}

DialogView::WindowWidgets* DialogView::PageWidgets(CPropertyPage* page) {
    for (WindowWidgets& widgets : pages_) {
        if (widgets.window == page) {
            return &widgets;
        }
    }
    return nullptr;
}

// Builds the menu bar, and rebuilds it only when its items have changed; SyncMenu calls it on
// every sync. Whether items are enabled or checked is left to SyncMenu and does not cause a
// rebuild.
void DialogView::BuildMenu() {
    CMenu* menu = dialog_.GetMenu();
    if (menu == nullptr) {
        return;
    }
    // The menu written as one string of ids, texts and nesting, to compare with the last one
    // built. A popup "File" with id 0 holding item 5 "Open" gives "0File{5Open{}}".
    std::string shape;
    const std::function<void(const CMenu&)> describe = [&](const CMenu& from) {
        for (const CMenu::Item& item : from.Items()) {
            shape += std::to_string(item.id) + (item.separator ? "-" : item.text) + "{";
            if (item.popup) {
                describe(*item.popup);
            }
            shape += "}";
        }
    };
    describe(*menu);
    if (menuBar_ != nullptr && shape == menuShape_) {
        return;
    }
    menuShape_ = shape;
    // Emptied before the old menus are let go, since their actions go with them and the list must
    // not keep pointers to them.
    menuActions_.clear();
    if (menuBar_ == nullptr) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setObjectName(QStringLiteral("menu-bar"));
        layout()->setMenuBar(menuBar_);
    } else {
        for (QAction* action : menuBar_->actions()) {
            menuBar_->removeAction(action);
            if (action->menu() != nullptr) {
                action->menu()->deleteLater(); // it may be the menu the user is choosing from
            }
        }
    }
    // Calls itself for popups inside popups, so menus may nest to whatever depth the model has.
    // Each command is also noted in menuActions_, where SyncMenu finds it by id.
    const std::function<void(QMenu*, const CMenu&)> fill = [&](QMenu* into, const CMenu& from) {
        for (const CMenu::Item& item : from.Items()) {
            if (item.separator) {
                into->addSeparator();
            } else if (item.popup) {
                fill(into->addMenu(FromAnsi(item.text)), *item.popup);
            } else {
                QAction* action = into->addAction(FromAnsi(item.text));
                // The handler keeps the id and not the item, which belongs to the model's menu and
                // may be gone when the user chooses.
                const int id = item.id;
                action->setObjectName(QStringLiteral("menu-%1").arg(id));
                connect(action, &QAction::triggered, this,
                        [this, id] { backend_.Act([this, id] { return dialog_.UserMenu(id); }); });
                menuActions_.emplace_back(id, action);
            }
        }
    };
    for (const CMenu::Item& popup : menu->Items()) {
        if (popup.popup) {
            fill(menuBar_->addMenu(FromAnsi(popup.text)), *popup.popup);
        } else if (!popup.separator) {
            // A command item right on the bar.
            QAction* action = menuBar_->addAction(FromAnsi(popup.text));
            const int id = popup.id;
            action->setObjectName(QStringLiteral("menu-%1").arg(id));
            connect(action, &QAction::triggered, this,
                    [this, id] { backend_.Act([this, id] { return dialog_.UserMenu(id); }); });
            menuActions_.emplace_back(id, action);
        }
    }
    if (client_ != nullptr) { // else the client, when built, gives the menus its font
        SetMenuFont();
    }
}

void DialogView::SetMenuFont() {
    if (menuBar_ == nullptr) {
        return;
    }
    menuBar_->setFont(font_);
    // Menus are windows of their own and do not take over the bar's font. findChildren goes down
    // all levels, so submenus are reached too.
    for (QMenu* menu : menuBar_->findChildren<QMenu*>()) {
        menu->setFont(font_);
    }
}

void DialogView::SyncMenu() {
    BuildMenu();
    CMenu* menu = dialog_.GetMenu();
    if (menu == nullptr) {
        return;
    }
    for (auto& [id, action] : menuActions_) {
        // The model's item is looked up by id on each sync, so no pointer into the model's menu is
        // kept between syncs.
        const CMenu::Item* item = menu->FindItem(id);
        if (item == nullptr) {
            continue;
        }
        const QSignalBlocker blocker(action);
        action->setEnabled(!item->disabled);
        // Only a checked item is checkable, so that unchecked ones show no empty box.
        action->setCheckable(item->checked);
        action->setChecked(item->checked);
    }
}

void DialogView::ShowSystemMenu(const QPoint& globalPos) {
    if (!dialog_.Template().systemMenu) {
        return;
    }
    // The standard items (move, minimise, close) are the window manager's; these are the ones the program
    // added.
    const CMenu* system = dialog_.SystemMenu();
    QMenu popup(this);
    popup.setObjectName(QStringLiteral("system-menu"));
    popup.setFont(font_);
    // A separator is held back until an item follows it, and dropped when none came before.
    // Separator, A, separator, separator, B thus shows as A, separator, B, without a leading or
    // doubled line.
    bool pendingSeparator = false;
    if (system != nullptr) {
        for (const CMenu::Item& item : system->Items()) {
            if (item.separator) {
                pendingSeparator = !popup.actions().isEmpty();
                continue;
            }
            // Submenus are not shown here, and an id of 0 names no command that could be sent.
            if (item.popup || item.id == 0) {
                continue;
            }
            if (pendingSeparator) {
                popup.addSeparator();
                pendingSeparator = false;
            }
            QAction* action = popup.addAction(FromAnsi(item.text));
            action->setEnabled(!item.disabled);
            action->setData(item.id);
        }
    }
    if (!popup.actions().isEmpty()) {
        popup.addSeparator();
    }
    popup.addAction(QStringLiteral("&Close"))->setData(SC_CLOSE);
    // Runs until the menu closes and gives null when the user leaves it without choosing. Close
    // takes the same path as the program's own items, with SC_CLOSE as its id.
    QAction* chosen = popup.exec(globalPos);
    if (chosen != nullptr) {
        const int id = chosen->data().toInt();
        backend_.Act([this, id] { return dialog_.UserSysCommand(id); });
    }
}

// Copies the model's state into the window. The focus comes last: its widget must exist by then,
// be enabled and lie on the page on top, or Qt would not give it the focus. The backend's callers
// hold a SyncScope around it, so nothing changed here counts as a user action.
void DialogView::Sync() {
    setWindowTitle(FromAnsi(dialog_.GetWindowText()));
    // Icon(true) is preferred, and Icon(false) serves when that is 0. The picture is made only
    // when the id changes; a change to 0 leaves the last one in place.
    const int icon = dialog_.Icon(true) != 0 ? dialog_.Icon(true) : dialog_.Icon(false);
    if (icon != iconShown_) {
        iconShown_ = icon;
        if (icon != 0) {
            setWindowIcon(IconOf(icon));
        }
    }
    SyncMenu();
    SyncControls(own_);
    SyncSheet();
    SyncFocus(own_);
    if (CPropertySheet* sheet = dialog_.Sheet()) {
        WindowWidgets* page = PageWidgets(sheet->GetActivePage());
        if (page != nullptr) {
            SyncFocus(*page);
        }
        // No control has the focus (a tab was just chosen): the tabs hold it, not a control the model does
        // not know of.
        const bool pageFocus = page != nullptr && page->window->FocusedControl() != 0;
        if (tabs_ != nullptr && dialog_.FocusedControl() == 0 && !pageFocus &&
            focusWidget() != tabs_->tabBar()) {
            tabs_->tabBar()->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Looks on the active page before the dialog itself, so an id used in both gives the page's
// widget. Controls on the other pages are not found.
QWidget* DialogView::ControlWidget(int id) const {
    const auto find = [id](const WindowWidgets& in) -> QWidget* {
        const std::vector<Control>& controls = in.window->Controls();
        for (std::size_t index = 0; index < controls.size() && index < in.widgets.size(); ++index) {
            if (controls[index].id == id) {
                return in.widgets[index];
            }
        }
        return nullptr;
    };
    if (CPropertySheet* sheet = dialog_.Sheet()) {
        for (const WindowWidgets& page : pages_) {
            if (page.window == sheet->GetActivePage()) {
                if (QWidget* widget = find(page)) {
                    return widget;
                }
            }
        }
    }
    return find(own_);
}

void DialogView::NoteFocus(QWidget* widget) {
    if (tabs_ != nullptr && widget == tabs_->tabBar()) {
        dialog_.GotoDlgCtrl(0); // the tabs have it: no control does
        return;
    }
    for (; widget != nullptr && widget != this; widget = widget->parentWidget()) {
        // The window of the model and the control that the widget shows, if it shows one.
        const auto note = [&](WindowWidgets& in) {
            const std::vector<Control>& controls = in.window->Controls();
            const auto at = static_cast<std::size_t>(std::find(in.widgets.begin(), in.widgets.end(), widget) -
                                                     in.widgets.begin());
            if (at >= in.widgets.size() || at >= controls.size()) {
                return false;
            }
            const int id = controls[at].id;
            if (id != res::kIdStatic) {
                in.window->GotoDlgCtrl(id);
                in.focus = in.window->FocusedControl();
            }
            return true;
        };
        if (note(own_)) {
            return;
        }
        for (WindowWidgets& page : pages_) {
            if (note(page)) {
                return;
            }
        }
    }
}

// Gets the keys the focused widget did not use. Enter and Escape stop here rather than go on to
// QDialog, whose own handling would press a button or close the window without asking the model.
void DialogView::keyPressEvent(QKeyEvent* event) {
    if (SwitchPageByKey(*event)) {
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter presses the push button that has the focus, else the default button.
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        const QString name = button != nullptr ? button->objectName() : QString();
        if (name.startsWith(QStringLiteral("control-"))) {
            // Skips the 8 characters of "control-", so "control-12" gives 12. A focused button
            // without that prefix is no control of the model, and Enter then goes to the default
            // button.
            const int id = name.mid(8).toInt();
            backend_.Act([this, id] { return dialog_.UserClick(id); });
        } else {
            backend_.Act([this] {
                dialog_.UserEnter();
                // UserEnter's outcome is not passed on, and the empty string tells Act that
                // nothing was refused.
                return std::string();
            });
        }
        return;
    }
    case Qt::Key_Escape:
        backend_.Act([this] {
            dialog_.UserEscape();
            return std::string();
        });
        return;
    case Qt::Key_Space:
        // Compared for equality, so Alt must be the only modifier held.
        if (event->modifiers() == Qt::AltModifier) {
            ShowSystemMenu(client_->mapToGlobal(QPoint(0, 0)));
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void DialogView::closeEvent(QCloseEvent* event) {
    // The title bar's close box is the system command SC_CLOSE; the model decides whether the window ends.
    event->ignore();
    // The ignored event leaves the window up. If the model ends the dialog, Act leaves the view's
    // loop and RunModalLoop hides the window.
    backend_.Act([this] {
        dialog_.UserClose();
        return std::string();
    });
}

void DialogView::contextMenuEvent(QContextMenuEvent* event) {
    ShowSystemMenu(event->globalPos());
}

// Replaces QDialog's own reject, which would hide the window at once while the model still held
// the dialog open.
void DialogView::reject() {
    backend_.Act([this] {
        dialog_.UserEscape();
        return std::string();
    });
}

} // namespace tk::qtui
