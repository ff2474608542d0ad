// Pings a host a number of times with the echo component and prints each outcome; the ping benchmark runs it.
//
// echo_pinger ADDRESS COUNT INTERVAL_MS  ->  one line per echo: "replies=N status=S rtt_ms=N"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "echo/DICMP.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: echo_pinger ADDRESS COUNT INTERVAL_MS\n");
        return 2;
    }
    try {
        zendrel::TDICMP echo;
        echo.SetAddress(argv[1]);
        echo.SetTimeout(1000);
        const int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
            const int32_t replies = echo.Ping();
            std::printf("replies=%d status=%u rtt_ms=%u\n", replies, echo.ErrorCode(), echo.LastReply().RoundTripTime);
        }
    } catch (const zendrel::TDICMPException& e) {
        std::fprintf(stderr, "echo_pinger: %s\n", e.what());
        return 1;
    }
}
