#include "toolkit/qt/MessageBoxView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

namespace tk::qtui {

namespace {

// Windows' message box metrics, in pixels at 96 dots per inch.
constexpr int kMargin = 12;       // around the contents
constexpr int kSpacing = 16;      // between the icon and the text, and above the buttons
constexpr int kButtonSpacing = 6; // between two buttons
constexpr int kButtonWidth = 75;  // the least size of a button
constexpr int kButtonHeight = 23;
constexpr int kIconSize = 32;

// The text of a message box as Windows draws it: each line break starts a line (the one that ends the text
// adds none), lines wrap at word ends, a word wider than the line breaks anywhere (a long path is not cut
// off), tabs stand at every eighth average character.
class MessageText : public QWidget {
public:
    MessageText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setObjectName(QStringLiteral("message-text"));
    }

    // The size the text takes when its lines may be at most width pixels long.
    QSize Measure(int width) const {
        qreal widest = 0;
        const qreal height = Layout(width, nullptr, &widest);
        return {static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        qreal widest = 0;
        Layout(width(), &painter, &widest);
    }

private:
    // Lays the text out in lines of width pixels at the most, drawing them when painter is given; answers
    // the height of all lines and the widest line's width.
    qreal Layout(int width, QPainter* painter, qreal* widest) const {
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTabStopDistance(8 * fontMetrics().averageCharWidth());
        QString text = text_;
        if (text.endsWith('\n')) {
            text.chop(1);
        }
        qreal top = 0;
        for (const QString& paragraph : text.split('\n')) {
            QTextLayout layout(paragraph, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, top));
                *widest = std::max(*widest, line.naturalTextWidth());
                top += fontMetrics().lineSpacing();
            }
            layout.endLayout();
            if (painter != nullptr) {
                layout.draw(painter, QPointF(0, 0));
            }
        }
        return top;
    }

    QString text_;
};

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
                               const QStringList& buttons, int defaultButton, int escapeButton)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      text_(text), icon_(icon), escape_(escapeButton), defaultButton_(defaultButton) {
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
    auto* label = new MessageText(text, this);
    const QSize textSize = label->Measure(widest);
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
        button->setDefault(index == defaultButton);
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
    if (escape_ < 0) {
        setWindowFlag(Qt::WindowCloseButtonHint, false); // as Windows greys it: only a button ends the box
    }
    if (QPushButton* first = Button(defaultButton)) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

QPushButton* MessageBoxView::Button(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<std::size_t>(index)]
                                                                   : nullptr;
}

void MessageBoxView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // Ctrl+C copies the whole box as Windows' message box does: caption, text and buttons between rules.
        const QString rule = QStringLiteral("---------------------------\r\n");
        QString buttons;
        for (const QPushButton* button : buttons_) {
            buttons += QString(button->text()).remove('&') + QStringLiteral("   ");
        }
        QGuiApplication::clipboard()->setText(
            rule + windowTitle() + QStringLiteral("\r\n") + rule +
            QString(text_).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) + QStringLiteral("\r\n") +
            rule + buttons + QStringLiteral("\r\n") + rule);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        if (escape_ >= 0) {
            chosen_ = escape_;
            accept();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter presses the button that has the focus, else the default one.
        const auto focused = std::find(buttons_.begin(), buttons_.end(), focusWidget());
        chosen_ = focused != buttons_.end() ? static_cast<int>(focused - buttons_.begin())
                                            : std::max(0, defaultButton_);
        accept();
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

void MessageBoxView::closeEvent(QCloseEvent* event) {
    if (escape_ < 0) {
        event->ignore();
        return;
    }
    chosen_ = escape_;
    QDialog::closeEvent(event);
}

} // namespace tk::qtui
