/*
 * Turns a template's dialog units into pixels by measuring its font and scaling every coordinate
 * with the base units found.
 */
#include <cmath>

#include <QFontMetricsF>

#include "toolkit/qt/QtToolkit.h"

namespace tk::qtui {

QFont TemplateFont(const res::DialogTemplate& dialog) {
    QFont font(QString::fromLatin1(dialog.fontName.c_str()));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(dialog.fontPoints > 0 ? dialog.fontPoints : 8);
    return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {width / 52.0, metrics.height()};
}

QRect DialogToPixels(int x, int y, int cx, int cy, BaseUnits bu) {
    const auto px = [&](int units) { return static_cast<int>(std::lround(units * bu.x / 4.0)); };
    const auto py = [&](int units) { return static_cast<int>(std::lround(units * bu.y / 8.0)); };
    // Both edges are converted, so neighbouring controls stay apart as designed.
    const int left = px(x), top = py(y);
    // With bu.x at 7, x 1 and cx 2 put the edges at 2 and 5, a width of 3; converting cx alone
    // would give 4.
    return QRect(left, top, px(x + cx) - left, py(y + cy) - top);
}

} // namespace tk::qtui
