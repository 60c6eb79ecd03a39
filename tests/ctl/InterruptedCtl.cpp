// brisquel-ctl with Ctrl+C coming during a chosen step of a capture, in place of the system's signals:
//   brisquel-ctl-interrupted STEP ARGS...    (STEP: start, apply, wait, stop or collect)
// runs `brisquel-ctl ARGS...` with a request to end reported from the beginning of STEP on. It ends with
// status 3 when a request came and the command never said it had handled it.
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "tools/brisquel-ctl/Ctl.h"
#include "tools/brisquel-ctl/SimHost.h"

namespace {

class InterruptAtStep final : public ctl::InterruptSource {
public:
    explicit InterruptAtStep(ctl::CaptureStep from) : from_(from) {}

    void Watch() override {}
    bool Interrupted() override { return interrupted_; }
    bool WaitOrInterrupt(unsigned milliseconds) override {
        if (!interrupted_)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return interrupted_;
    }
    void Handled() override { handled_ = interrupted_; }
    void StepBegins(ctl::CaptureStep step) override {
        if (step >= from_)
            interrupted_ = true;
    }

    bool Unhandled() const { return interrupted_ && !handled_; }

private:
    ctl::CaptureStep from_;
    bool interrupted_ = false;
    bool handled_ = false;
};

class InterruptedHost final : public ctl::SimHost {
public:
    explicit InterruptedHost(ctl::InterruptSource& source) : source_(source) {}
    ctl::InterruptSource& Interrupts() override { return source_; }

private:
    ctl::InterruptSource& source_;
};

} // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        ctl::CaptureStep step;
    } steps[] = {{"start", ctl::CaptureStep::Start},
                 {"apply", ctl::CaptureStep::Apply},
                 {"wait", ctl::CaptureStep::Wait},
                 {"stop", ctl::CaptureStep::Stop},
                 {"collect", ctl::CaptureStep::Collect}};
    for (const auto& step : steps) {
        if (argc < 2 || std::strcmp(argv[1], step.name) != 0)
            continue;
        InterruptAtStep source(step.step);
        InterruptedHost host(source);
        // the tool's arguments: its name, then what follows STEP
        argv[1] = argv[0];
        const int status = ctl::Main(argc - 1, argv + 1, host, std::cout, std::cerr);
        return source.Unhandled() ? 3 : status;
    }
    std::cerr << "brisquel-ctl-interrupted: STEP (start, apply, wait, stop or collect) comes first\n";
    return 2;
}
