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
    // buttons: their texts ("&" marks the mnemonic); defaultButton the one Enter presses; escapeButton the
    // one Escape and the close box stand for (-1: neither ends the box, as with Yes and No).
    MessageBoxView(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                   const QStringList& buttons = {QStringLiteral("OK")}, int defaultButton = 0,
                   int escapeButton = 0);

    // The index of the button that ended the box.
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
    int escape_ = 0;
    int defaultButton_ = 0;
    int chosen_ = 0;
};

} // namespace tk::qtui
