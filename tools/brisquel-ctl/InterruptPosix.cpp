// Interrupts on Linux: SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal closing) set a flag; a wait ends at
// once, as the signal breaks its sleep.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "tools/brisquel-ctl/Support.h"

namespace ctl {
namespace {

volatile sig_atomic_t interrupted = 0;

void OnSignal(int) {
    interrupted = 1;
}

class Signals final : public InterruptSource {
public:
    void Watch() override {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a sleep ends at the signal
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }

    bool Interrupted() override { return interrupted != 0; }

    bool WaitOrInterrupt(unsigned milliseconds) override {
        if (Interrupted())
            return true;
        timespec remaining{static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
            if (Interrupted())
                return true;
        }
        return Interrupted();
    }

    void Handled() override {}
};

} // namespace

InterruptSource& SystemInterrupts() {
    static Signals signals;
    return signals;
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

} // namespace ctl
