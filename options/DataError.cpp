/*
 * Reports one failed check and leaves the dialog open, so the caller just returns afterwards.
 */
#include "options/DataError.h"

#include <string>

namespace options {

void RefuseValue(tk::CDialog& dialog, const CheckFailure& failure) {
    tk::MessageBox(&dialog, std::string(failure.message), std::string(kDataErrorCaption),
                   tk::MessageIcon::Error);
    dialog.GotoDlgCtrl(failure.control);
}

} // namespace options
