// A test host's echo responder: answers ICMP echo requests on a raw socket after a set delay.
//
// echo_responder [--delay MS] [--decoy] [--silent] [--error TYPE/CODE] [--ahead N] [--flood N]
// Prints "ready" once listening, then for each request one line
//   request from=A ttl=N df=0|1 id=N seq=N data=HEX
// and, when it answered, "replied after_us=N" (time from the request's arrival to the answer).
// --decoy first answers at once with a foreign identifier and with a wrong sequence number;
// --silent never answers; --error answers with that ICMP error instead of a reply.
// --ahead, when it would answer, sends replies for the next N sequence numbers instead, as if answering
// requests to come, and prints "sent ahead".
// --flood, at the first request only, sends N replies for the next sequence number and N errors about
// the request, then prints "flooded", before it goes on as asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TOptions {
    long DelayMs = 0;
    bool Decoy = false;
    bool Silent = false;
    int ErrorType = -1;
    int ErrorCode = 0;
    int Ahead = 0;
    int Flood = 0;
};

uint16_t Checksum(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (size % 2) sum += bytes[size - 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void Send(int fd, std::vector<uint8_t> icmp, in_addr to) {
    icmp[2] = icmp[3] = 0;
    const uint16_t sum = Checksum(icmp.data(), icmp.size());
    std::memcpy(&icmp[2], &sum, sizeof sum);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = to;
    if (sendto(fd, icmp.data(), icmp.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        std::perror("echo_responder: sendto");
}

// An echo reply to the request, its identifier and sequence changed by the given amounts.
std::vector<uint8_t> ReplyTo(const uint8_t* request, size_t size, uint16_t idChange, uint16_t seqChange) {
    std::vector<uint8_t> reply(request, request + size);
    reply[0] = 0;
    uint16_t id, seq;
    std::memcpy(&id, &reply[4], 2);
    std::memcpy(&seq, &reply[6], 2);
    id = static_cast<uint16_t>(id ^ idChange);
    seq = htons(static_cast<uint16_t>(ntohs(seq) + seqChange));
    std::memcpy(&reply[4], &id, 2);
    std::memcpy(&reply[6], &seq, 2);
    return reply;
}

// An ICMP error about a request: it quotes the offending IP header and the first 8 bytes after it.
std::vector<uint8_t> ErrorAbout(const uint8_t* packet, size_t headerLength, int type, int code) {
    std::vector<uint8_t> error(8 + headerLength + 8);
    error[0] = static_cast<uint8_t>(type);
    error[1] = static_cast<uint8_t>(code);
    std::copy(packet, packet + headerLength + 8, error.begin() + 8);
    return error;
}

long MicrosecondsBetween(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1000000L + (to.tv_nsec - from.tv_nsec) / 1000;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay" && i + 1 < argc)
            options.DelayMs = std::atol(argv[++i]);
        else if (arg == "--decoy")
            options.Decoy = true;
        else if (arg == "--silent")
            options.Silent = true;
        else if (arg == "--ahead" && i + 1 < argc)
            options.Ahead = std::atoi(argv[++i]);
        else if (arg == "--flood" && i + 1 < argc)
            options.Flood = std::atoi(argv[++i]);
        else if (arg == "--error" && i + 1 < argc &&
                 std::sscanf(argv[++i], "%d/%d", &options.ErrorType, &options.ErrorCode) == 2)
            continue;
        else {
            std::fprintf(stderr, "echo_responder: unknown argument %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) {
        std::perror("echo_responder: raw ICMP socket");
        return 1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready\n");

    int flood = options.Flood;
    std::array<uint8_t, 70000> packet;
    alignas(cmsghdr) std::array<uint8_t, 256> control;
    for (;;) {
        iovec io{packet.data(), packet.size()};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t length = recvmsg(fd, &message, 0);
        if (length < 0) return 1;
        timespec arrived;
        clock_gettime(CLOCK_REALTIME, &arrived);
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
                std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);

        iphdr ip;
        std::memcpy(&ip, packet.data(), sizeof ip);
        const size_t headerLength = ip.ihl * 4u;
        const uint8_t* icmp = packet.data() + headerLength;
        const size_t icmpLength = static_cast<size_t>(length) - headerLength;
        if (icmpLength < 8 || icmp[0] != 8) continue;
        uint16_t id, seq;
        std::memcpy(&id, icmp + 4, 2);
        std::memcpy(&seq, icmp + 6, 2);
        const in_addr from{ip.saddr};
        std::string data;
        for (size_t i = 8; i < icmpLength; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", icmp[i]);
            data += hex;
        }
        std::printf("request from=%s ttl=%u df=%d id=%u seq=%u data=%s\n", inet_ntoa(from), ip.ttl,
                    (ntohs(ip.frag_off) & IP_DF) ? 1 : 0, ntohs(id), ntohs(seq), data.c_str());
        if (std::exchange(flood, 0) > 0) {
            for (int i = 0; i < options.Flood; ++i) {
                Send(fd, ReplyTo(icmp, icmpLength, 0, 1), from);
                Send(fd, ErrorAbout(packet.data(), headerLength, 3, 1), from);
            }
            std::printf("flooded\n");
        }
        if (options.Decoy && !options.Silent) {
            Send(fd, ReplyTo(icmp, icmpLength, 0xFFFF, 0), from);
            Send(fd, ReplyTo(icmp, icmpLength, 0, 1), from);
        }
        timespec due = arrived;
        due.tv_nsec += options.DelayMs % 1000 * 1000000L;
        due.tv_sec += options.DelayMs / 1000 + due.tv_nsec / 1000000000L;
        due.tv_nsec %= 1000000000L;
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        if (options.Ahead > 0) {
            for (int ahead = 1; ahead <= options.Ahead; ++ahead)
                Send(fd, ReplyTo(icmp, icmpLength, 0, static_cast<uint16_t>(ahead)), from);
            std::printf("sent ahead\n");
        }
        if (options.Silent) continue;

        timespec answered;
        clock_gettime(CLOCK_REALTIME, &answered);
        if (options.ErrorType >= 0) {
            Send(fd, ErrorAbout(packet.data(), headerLength, options.ErrorType, options.ErrorCode), from);
        } else {
            Send(fd, ReplyTo(icmp, icmpLength, 0, 0), from);
        }
        std::printf("replied after_us=%ld\n", MicrosecondsBetween(arrived, answered));
    }
}
