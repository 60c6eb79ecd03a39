// Interrupts on Windows: Ctrl+C, Ctrl+Break and the console's closing (also log-off and shut-down) set a flag
// and an event that ends a wait. Windows ends the process when a handler returns from a close, so the handler
// of one holds on until the command has stopped its session and collected (Windows allows some seconds).
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "tools/brisquel-ctl/Support.h"

namespace ctl {
namespace {

volatile LONG interrupted = 0;
HANDLE interruptEvent = nullptr;
HANDLE handledEvent = nullptr;

BOOL WINAPI OnControl(DWORD type) {
    InterlockedExchange(&interrupted, 1);
    if (interruptEvent != nullptr)
        SetEvent(interruptEvent);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        if (handledEvent != nullptr)
            WaitForSingleObject(handledEvent, INFINITE);
    }
    return TRUE;
}

class ConsoleControls final : public InterruptSource {
public:
    void Watch() override {
        if (interruptEvent == nullptr)
            interruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (handledEvent == nullptr)
            handledEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnControl, TRUE);
    }

    bool Interrupted() override { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

    bool WaitOrInterrupt(unsigned milliseconds) override {
        if (Interrupted())
            return true;
        if (interruptEvent == nullptr) {
            Sleep(milliseconds);
            return Interrupted();
        }
        WaitForSingleObject(interruptEvent, milliseconds);
        return Interrupted();
    }

    void Handled() override {
        if (handledEvent != nullptr)
            SetEvent(handledEvent);
    }
};

} // namespace

InterruptSource& SystemInterrupts() {
    static ConsoleControls controls;
    return controls;
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

} // namespace ctl
