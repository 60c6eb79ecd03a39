#include "machine/Drive.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TraceFlagTables.h"
#include "machine/Drivers.h"
#include "machine/SessionLog.h"
#include "machine/Sessions.h"
#include "machine/StateRows.h"
#include "machine/TraceLog.h"

namespace machine {

namespace {

// splitmix64: a small generator whose sequence a seed fixes.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// A number below n from 32 random bits.
std::uint32_t Below(std::uint64_t bits, std::uint32_t n) {
    return static_cast<std::uint32_t>(((bits & 0xFFFFFFFFull) * n) >> 32);
}

// Where the events of one category from one provider go.
struct Route {
    Guid provider;
    std::string record;        // the record of its events (TraceRecordTemplate)
    SessionLog* log = nullptr; // null when no session holds the provider
    std::uint32_t level = 0;   // the enabled level
    bool enabled = false;      // the category's bit is in the enabled flags
};

// How often the flush timers are looked at while events come.
constexpr std::uint64_t kFlushCheckEvents = 4096;
// How often the clock is read: the events between two readings get times 100 ns apart from the last.
constexpr std::uint64_t kClockEvents = 64;

} // namespace

DriveOutcome Drive(const std::filesystem::path& dir, std::string_view name, std::uint64_t events,
                   std::uint64_t seed) {
    const core::DriverEntry* driver = DriverNamed(name);
    Transaction t(dir);
    if (driver == nullptr || !HasDriver(ReadOptions(t), name))
        return DriveOutcome::NotInstalled;
    if (!IsLoaded(t, name))
        return DriveOutcome::Unloaded;
    FlushDueBuffers(t);

    // The sessions that hold the driver's providers, each with its log.
    const std::vector<Guid> providers = DriverProviders(*driver);
    std::vector<std::unique_ptr<SessionLog>> logs;
    std::vector<std::optional<ProviderInfo>> enables;
    std::vector<SessionLog*> logOf;
    for (const Guid& provider : providers) {
        const auto holder = FindProviderHolder(t, provider);
        enables.push_back(holder ? std::optional(holder->provider) : std::nullopt);
        SessionLog* log = nullptr;
        if (holder) {
            for (const auto& open : logs) {
                if (open->Handle() == holder->session)
                    log = open.get();
            }
            if (log == nullptr) {
                if (const auto session = FindSessionByHandle(t, holder->session)) {
                    logs.push_back(
                        std::make_unique<SessionLog>(dir, *session, ReadLogState(t, holder->session)));
                    log = logs.back().get();
                }
            }
        }
        logOf.push_back(log);
    }

    // One route per category and provider: a category of the second flag word comes from the second
    // provider; a driver with one flag word and two providers writes each category from either.
    const core::TraceFlagTable& table = driver->flags;
    const bool eitherProvider = table.wordCount == 1 && providers.size() == 2;
    std::vector<std::array<Route, 2>> routes;
    for (const core::TraceFlagBox& box : table.boxes) {
        std::array<Route, 2> pair;
        for (std::size_t which = 0; which < 2; ++which) {
            const std::size_t p = eitherProvider ? which : static_cast<std::size_t>(box.word);
            Route& route = pair[which];
            route.provider = providers[std::min(p, providers.size() - 1)];
            route.record = TraceRecordTemplate(route.provider, static_cast<std::uint8_t>(box.bit), box.label);
            const auto& enable = enables[std::min(p, providers.size() - 1)];
            route.log = logOf[std::min(p, providers.size() - 1)];
            route.level = enable ? enable->level : 0;
            route.enabled = enable && (enable->flags >> box.bit & 1u) != 0;
        }
        routes.push_back(pair);
    }

    Random generator(seed);
    std::uint64_t time = 0;
    const auto categories = static_cast<std::uint32_t>(routes.size());
    for (std::uint64_t i = 0; i < events; ++i) {
        const std::uint64_t bits = generator.Next();
        // the low 32 bits choose the category, the next 16 the level, the next one the provider
        const Route& route = routes[Below(bits, categories)][eitherProvider ? (bits >> 48 & 1) : 0];
        const auto level = static_cast<std::uint8_t>(1 + (((bits >> 32) & 0xFFFF) * 5 >> 16));
        time = i % kClockEvents == 0 ? std::max(FileTimeNow(), time + 1) : time + 1;
        if (route.log != nullptr && route.enabled && level <= route.level)
            route.log->Log(route.record, level, time);
        if ((i + 1) % kFlushCheckEvents == 0) {
            const std::int64_t now = SteadyNow();
            for (const auto& log : logs)
                log->FlushIfDue(now);
        }
    }
    for (const auto& log : logs)
        WriteLogState(t, log->Handle(), log->State());
    t.Commit();
    return DriveOutcome::Done;
}

} // namespace machine
