#include "toolkit/qt/MessageBoxView.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tk::qtui {

namespace {

// Windows' message box metrics, in pixels at 96 dots per inch.
constexpr int kMargin = 12;       // around the contents
constexpr int kSpacing = 16;      // between the icon and the text, and above the buttons
constexpr int kButtonSpacing = 6; // between two buttons
constexpr int kButtonWidth = 75;  // the least size of a button
constexpr int kButtonHeight = 23;
constexpr int kIconSize = 32;

QStyle::StandardPixmap PictureOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QStyle::SP_MessageBoxCritical;
    case MessageIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case MessageIcon::Information:
        return QStyle::SP_MessageBoxInformation;
    case MessageIcon::None:
        break;
    }
    return QStyle::SP_CustomBase;
}

} // namespace

MessageBoxView::MessageBoxView(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                               const QStringList& buttons)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      text_(text), icon_(icon) {
    setObjectName(QStringLiteral("message-box"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    setFont(QApplication::font("QMessageBox"));

    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen != nullptr ? screen->geometry().width() : 1024;
    const bool withIcon = icon != MessageIcon::None;

    // The text wraps at word ends only where it would pass four fifths of the screen (less the icon).
    int widest = screenWidth * 4 / 5 - (withIcon ? kIconSize + kSpacing : 0);
    widest = std::max(widest, 100);
    const QRect textSize = fontMetrics().boundingRect(QRect(0, 0, widest, 100000),
                                                      Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs,
                                                      text.isEmpty() ? QStringLiteral(" ") : text);
    QPoint textAt(kMargin, kMargin);
    int buttonTop = 0;
    if (withIcon) {
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("message-icon"));
        picture->setPixmap(
            style()->standardIcon(PictureOf(icon), nullptr, this).pixmap(kIconSize, kIconSize));
        picture->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
        textAt = QPoint(kMargin + kIconSize + kSpacing,
                        std::max(kMargin, kMargin + (kIconSize - textSize.height()) / 2));
        buttonTop = kMargin + kIconSize + kSpacing;
    }
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("message-text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse); // Ctrl+C copies it, as on Windows
    label->setContextMenuPolicy(Qt::NoContextMenu);
    label->setGeometry(QRect(textAt, QSize(textSize.width() + 1, textSize.height())));
    buttonTop = std::max(buttonTop, textAt.y() + textSize.height() + kSpacing);

    // The buttons are as wide as the widest text needs, 75 pixels at the least, and centred under the text.
    QSize buttonSize(kButtonWidth, kButtonHeight);
    for (const QString& caption : buttons) {
        const QSize needed = fontMetrics().size(Qt::TextShowMnemonic, caption) + QSize(16, 8);
        buttonSize = buttonSize.expandedTo(needed);
    }
    const int count = static_cast<int>(buttons.size());
    const int row = count * (buttonSize.width() + kButtonSpacing) - kButtonSpacing;
    const int contentRight = textAt.x() + textSize.width() + 1;
    int buttonLeft = kMargin;
    if (row < contentRight - kMargin) {
        buttonLeft = kMargin + (contentRight - kMargin - row) / 2;
    }
    for (int index = 0; index < count; ++index) {
        auto* button = new QPushButton(buttons[index], this);
        button->setObjectName(QStringLiteral("message-button-%1").arg(index));
        button->setAutoDefault(false);
        button->setDefault(index == 0);
        button->setGeometry(buttonLeft + index * (buttonSize.width() + kButtonSpacing), buttonTop,
                            buttonSize.width(), buttonSize.height());
        connect(button, &QPushButton::clicked, this, [this, index] {
            chosen_ = index;
            accept();
        });
        buttons_.push_back(button);
    }
    const int width = std::max(buttonLeft + row, contentRight) + kMargin;
    setFixedSize(width, buttonTop + buttonSize.height() + kMargin);
    if (!buttons_.empty()) {
        buttons_.front()->setFocus(Qt::OtherFocusReason);
    }
}

QPushButton* MessageBoxView::Button(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<std::size_t>(index)]
                                                                   : nullptr;
}

void MessageBoxView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        chosen_ = 0; // a box with OK only: Escape is OK
        accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter presses the button that has the focus, else the default one.
        const auto focused = std::find(buttons_.begin(), buttons_.end(), focusWidget());
        chosen_ = focused != buttons_.end() ? static_cast<int>(focused - buttons_.begin()) : 0;
        accept();
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

void MessageBoxView::closeEvent(QCloseEvent* event) {
    chosen_ = 0;
    QDialog::closeEvent(event);
}

} // namespace tk::qtui
