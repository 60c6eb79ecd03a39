// A message box laid out as Windows lays one out: the icon at the top left, the text beside it wrapped only
// where it would pass four fifths of the screen's width, the buttons (75 x 23 pixels at the least) centred
// below; a fixed size, and a close box as the only window button.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

#include "toolkit/Toolkit.h"

class QPushButton;

namespace tk::qtui {

class MessageBoxView : public QDialog {
public:
    // buttons: their texts ("&" marks the mnemonic), the first one the default.
    MessageBoxView(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                   const QStringList& buttons = {QStringLiteral("OK")});

    // The index of the button that ended the box; the close box and Escape are the first one's.
    int Chosen() const { return chosen_; }
    QPushButton* Button(int index) const;
    QString Text() const { return text_; }
    MessageIcon Icon() const { return icon_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString text_;
    MessageIcon icon_;
    std::vector<QPushButton*> buttons_;
    int chosen_ = 0;
};

} // namespace tk::qtui
