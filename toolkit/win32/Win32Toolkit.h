// The toolkit backend on native Win32 dialogs: every window of the toolkit model is shown as a real dialog
// built at run time from its template, and the user's actions on it go back through the model's user actions.
#pragma once

namespace tk::win32 {

// Prepares the common controls and the process's module; call once before the program's first window.
void Initialise();

} // namespace tk::win32
