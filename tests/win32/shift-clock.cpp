// Moves the system clock that 32-bit Wine reads by ZENDREL_CLOCK_SHIFT seconds, for the Windows
// test: preloaded into Wine's i386 processes, so that the real program can be seen past 2038.
// Wine reads the clock through the C library's 64-bit time calls, which Debian's libfaketime
// does not wrap. Built with no C library headers or start files, which a 64-bit machine may lack
// for i386: the few C library functions it calls are declared here.

extern "C" {
char* getenv(const char* name);
void* dlsym(void* handle, const char* symbol);
}

namespace zendrel {
namespace {

// struct __timespec64 and struct __timeval64 of i386 both begin with 64-bit seconds.
using ClockGetTime64 = int (*)(int clock, long long* time);
using GetTimeOfDay64 = int (*)(long long* time, void* zone);

void* const NextObject = reinterpret_cast<void*>(-1L);  // RTLD_NEXT
constexpr int ClockRealtime = 0, ClockRealtimeCoarse = 5;

long long shift = 0;
ClockGetTime64 realClockGetTime64 = nullptr;
GetTimeOfDay64 realGetTimeOfDay64 = nullptr;

// A signed decimal number of seconds; anything else leaves the clock where it is.
long long ParseSeconds(const char* text) {
    if (text == nullptr) return 0;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    if (*text != '\0') return 0;
    return negative ? -value : value;
}

__attribute__((constructor)) void Load() {
    shift = ParseSeconds(getenv("ZENDREL_CLOCK_SHIFT"));
    realClockGetTime64 = reinterpret_cast<ClockGetTime64>(dlsym(NextObject, "__clock_gettime64"));
    realGetTimeOfDay64 = reinterpret_cast<GetTimeOfDay64>(dlsym(NextObject, "__gettimeofday64"));
}

}  // namespace
}  // namespace zendrel

extern "C" int __clock_gettime64(int clock, long long* time) {
    using namespace zendrel;
    const int result = realClockGetTime64(clock, time);
    if (result == 0 && (clock == ClockRealtime || clock == ClockRealtimeCoarse)) time[0] += shift;
    return result;
}

extern "C" int __gettimeofday64(long long* time, void* zone) {
    using namespace zendrel;
    const int result = realGetTimeOfDay64(time, zone);
    if (result == 0 && time != nullptr) time[0] += shift;
    return result;
}
