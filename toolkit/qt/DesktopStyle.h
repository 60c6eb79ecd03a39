// The style of the desktop program's windows: the platform's own, with the few standard pictures the windows
// need drawn here rather than read from image files (reading one loads every image format plugin).
#pragma once

#include <QProxyStyle>

namespace tk::qtui {

class DesktopStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap picture, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace tk::qtui
