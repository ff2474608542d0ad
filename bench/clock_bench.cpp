// The clock tick: ComputeClock and JapanNow, in ns per call and heap allocations per call,
// beside the C library doing the same job.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "clock/Catalogue.h"
#include "clock/ClockTick.h"

// Counts every allocation of this binary through the replaceable global operator new.
// (GCC takes the malloc/free pairs below for mismatched ones once they are inlined.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace zendrel;

// Reports allocations per iteration of the timed loop as the counter "allocs/call".
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(gAllocations.load()) {}
    ~AllocationCounter() {
        const long allocations = gAllocations.load() - start_;  // before the counter map allocates
        const double calls = static_cast<double>(state_.iterations());
        state_.counters["allocs/call"] = calls > 0 ? static_cast<double>(allocations) / calls : 0.0;
    }

private:
    benchmark::State& state_;
    long start_;
};

const TClockEntry& Entry(std::string_view menuItem) { return *FindEntryByMenuItem(menuItem); }

// One entry at a fixed Japan time: a US shard in summer (both shifts, the summer rule),
// Japan (no shift) and a zone across a year roll-over.
void BM_ComputeClock(benchmark::State& state, std::string_view menuItem, TLocalDateTime japan) {
    const TClockEntry& entry = Entry(menuItem);
    AllocationCounter count(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(japan);
        TClockView view = ComputeClock(japan, entry);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK_CAPTURE(BM_ComputeClock, Atlantic_summer, "Atlantic1", TLocalDateTime{2004, 7, 1, 17, 20, 9});
BENCHMARK_CAPTURE(BM_ComputeClock, Japan, "ALLJapan1", TLocalDateTime{2004, 7, 1, 7, 59, 59});
BENCHMARK_CAPTURE(BM_ComputeClock, GMTUTC_new_year, "GMTUTC", TLocalDateTime{2005, 1, 1, 5, 10, 0});

// Every entry in turn over successive seconds, as a user flicking through the menu would.
void BM_ComputeClock_AllEntries(benchmark::State& state) {
    std::vector<const TClockEntry*> entries;
    for (const TClockEntry& e : ClockEntries())
        if (!e.IsSeparator()) entries.push_back(&e);
    std::time_t t = 1099233015;  // 2004-10-31T14:30:15Z
    std::size_t i = 0;
    AllocationCounter count(state);
    for (auto _ : state) {
        TClockView view = ComputeClock(JapanTimeAt(t++), *entries[i]);
        benchmark::DoNotOptimize(view);
        if (++i == entries.size()) i = 0;
    }
}
BENCHMARK(BM_ComputeClock_AllEntries);

void BM_IsUsSummerTime(benchmark::State& state) {
    TLocalDateTime t{2004, 10, 31, 0, 30, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(IsUsSummerTime(t));
    }
}
BENCHMARK(BM_IsUsSummerTime);

void BM_JapanNow(benchmark::State& state) {
    AllocationCounter count(state);
    for (auto _ : state) benchmark::DoNotOptimize(JapanNow());
}
BENCHMARK(BM_JapanNow);

// One whole tick's clock work as the window does it: read the clock, refill the last view.
void BM_Tick(benchmark::State& state) {
    const TClockEntry& entry = Entry("Atlantic1");
    TClockView view = ComputeClock(JapanNow(), entry);
    AllocationCounter count(state);
    for (auto _ : state) {
        ComputeClock(JapanNow(), entry, view);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_Tick);

// Yardsticks: the C library's local time in the Atlantic shard's zone and the same text format,
// for the fixed instant of BM_ComputeClock/Atlantic_summer and for a whole tick.
void SetLibcZone() {
    setenv("TZ", "America/New_York", 1);
    tzset();
}

void BM_Libc_LocalTime(benchmark::State& state) {
    SetLibcZone();
    std::time_t t = 1088670009;  // 2004-07-01 17:20:09 in Japan
    char text[24];
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        std::tm local{};
        localtime_r(&t, &local);
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local));
    }
}
BENCHMARK(BM_Libc_LocalTime);

void BM_Libc_Tick(benchmark::State& state) {
    SetLibcZone();
    char text[24];
    for (auto _ : state) {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local));
    }
}
BENCHMARK(BM_Libc_Tick);

}  // namespace
