#include "toolkit/qt/DesktopStyle.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

namespace tk::qtui {

namespace {

// The menu bar's "more" button (shown only when its items do not fit): two chevrons, », or the same turned
// downwards. Set pixel by pixel: no painter, no file.
QIcon ExtensionIcon(bool downwards, const QColor& colour) {
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (const int left : {4, 9}) {
        for (int step = 0; step <= 4; ++step) {
            for (const int y : {8 - step, 8 + step}) {
                const int x = left + 4 - step;
                downwards ? picture.setPixelColor(y, x, colour) : picture.setPixelColor(x, y, colour);
            }
        }
    }
    return QIcon(QPixmap::fromImage(picture));
}

} // namespace

QIcon DesktopStyle::standardIcon(StandardPixmap picture, const QStyleOption* option,
                                 const QWidget* widget) const {
    const QColor text = option != nullptr ? option->palette.color(QPalette::ButtonText) : QColor(Qt::black);
    switch (picture) {
    case SP_ToolBarHorizontalExtensionButton:
        return ExtensionIcon(false, text);
    case SP_ToolBarVerticalExtensionButton:
        return ExtensionIcon(true, text);
    default:
        return QProxyStyle::standardIcon(picture, option, widget);
    }
}

int DesktopStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void DesktopStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // One pixel on, one off, in the text's colour: Windows' focus rectangle.
    painter->save();
    QPen pen(option->palette.color(QPalette::WindowText), 1, Qt::CustomDashLine);
    pen.setDashPattern({1, 1});
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void DesktopStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // A push button with the focus: the dotted rectangle a few pixels inside its edge, as Windows draws it
    // (the platform style only tints the frame, and only after a key moved the focus).
    if (element == CE_PushButton && (option->state & State_HasFocus) != 0) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*option);
        focus.rect = option->rect.adjusted(4, 4, -4, -4);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

} // namespace tk::qtui
