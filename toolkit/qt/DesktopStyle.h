// The style of the desktop program's windows: the platform's own, with the few standard pictures the windows
// need drawn here rather than read from image files (reading one loads every image format plugin), and what a
// Windows user looks for: push buttons without pictures, and the control with the keyboard focus marked by a
// dotted rectangle whichever way the focus came there.
#pragma once

#include <QProxyStyle>

namespace tk::qtui {

class DesktopStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap picture, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace tk::qtui
