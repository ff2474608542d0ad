// The echo platform on Windows: icmp.dll loaded by name, its three entry points, and the name
// lookup of Windows Sockets 1.1.
#include "echo/WinIcmp.h"

// windows.h first: the other two are written on its types.
#include <windows.h>
#include <winsock.h>

#include <ipexport.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "os/EntryPoint.h"
#include "os/SystemMessage.h"

namespace zendrel {

namespace {

using TIcmpCreateFile = HANDLE(WINAPI*)();
using TIcmpCloseHandle = BOOL(WINAPI*)(HANDLE);
using TIcmpSendEcho = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);

// Room the library needs beyond the reply header and the echoed data: one ICMP error message.
constexpr std::size_t IcmpErrorRoom = 8;

// A step of creation that failed: what the user is told, and the system's reason after it.
[[noreturn]] void Fail(const char* failure, const std::string& reason) {
    throw TDICMPException(reason.empty() ? std::string(failure) : failure + (": " + reason));
}

// Windows Sockets 1.1 for as long as it lives: the name lookup (gethostbyname, inet_ntoa) works only
// between WSAStartup and its WSACleanup, and every successful WSAStartup needs its own WSACleanup.
class TSockets {
public:
    TSockets() {
        WSADATA data{};
        // WSAStartup reports its error as its result; WSAGetLastError cannot be called before it succeeds.
        const int error = WSAStartup(0x0101, &data);
        if (error != 0) Fail("Error initialising Winsock", "WSAStartup: " + SystemMessage(static_cast<DWORD>(error)));
    }
    ~TSockets() { WSACleanup(); }
    TSockets(const TSockets&) = delete;
    TSockets& operator=(const TSockets&) = delete;
};

}  // namespace

// Held in the order of acquisition, so that destruction, and a creation that fails part-way, release
// them last to first: the handle before the library that made it, the library before Windows Sockets.
struct TWinIcmp::TLibrary {
    struct TFree {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };

    TSockets Sockets;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, TFree> Module;
    TIcmpCreateFile IcmpCreateFile = nullptr;
    TIcmpCloseHandle IcmpCloseHandle = nullptr;
    TIcmpSendEcho IcmpSendEcho = nullptr;
    HANDLE Handle = INVALID_HANDLE_VALUE;

    TLibrary() {
        // Loaded by name at run time rather than linked: a system without it still starts the program,
        // which then says which library is missing instead of the loader failing without a word.
        Module.reset(LoadLibraryA("icmp.dll"));
        if (!Module) Fail("Unable to register icmp.dll", SystemMessage(GetLastError()));

        IcmpCreateFile = EntryPoint<TIcmpCreateFile>(Module.get(), "IcmpCreateFile");
        IcmpCloseHandle = EntryPoint<TIcmpCloseHandle>(Module.get(), "IcmpCloseHandle");
        IcmpSendEcho = EntryPoint<TIcmpSendEcho>(Module.get(), "IcmpSendEcho");
        if (!IcmpCreateFile || !IcmpCloseHandle || !IcmpSendEcho)
            Fail("Error loading dll functions", "icmp.dll lacks IcmpCreateFile, IcmpCloseHandle or IcmpSendEcho");

        // The handle is the last step, so a failure never leaves one open.
        Handle = IcmpCreateFile();
        if (Handle == INVALID_HANDLE_VALUE)
            Fail("Unable to get ping handle", "IcmpCreateFile: " + SystemMessage(GetLastError()));
    }
    // The handle first; the members then go in reverse order.
    ~TLibrary() { IcmpCloseHandle(Handle); }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;
};

TWinIcmp::TWinIcmp() : library_(std::make_unique<TLibrary>()) {}

TWinIcmp::~TWinIcmp() = default;

uint32_t TWinIcmp::InetAddr(const std::string& text) const { return inet_addr(text.c_str()); }

std::optional<THostEntry> TWinIcmp::GetHostByName(const std::string& name) {
    const hostent* host = gethostbyname(name.c_str());
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) {
        lastError_ = host == nullptr ? static_cast<uint32_t>(WSAGetLastError()) : NoData;
        return std::nullopt;
    }
    uint32_t address = 0;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    return THostEntry{host->h_name, address};
}

std::string TWinIcmp::InetNtoa(uint32_t address) const {
    in_addr in{};
    in.s_addr = address;
    return inet_ntoa(in);
}

uint32_t TWinIcmp::SendEcho(uint32_t address, std::span<const uint8_t> request, const TIpOptionInformation& options,
                            std::span<uint8_t> reply, uint32_t timeout) {
    // The library fills its own record, whose layout follows the pointer size; the caller gets the
    // 32-bit record whatever this build's pointer size, with the echoed data right after it.
    std::vector<uint8_t> native(sizeof(ICMP_ECHO_REPLY) + request.size() + IcmpErrorRoom);
    IP_OPTION_INFORMATION nativeOptions{};
    nativeOptions.Ttl = options.Ttl;
    nativeOptions.Tos = options.Tos;
    nativeOptions.Flags = options.Flags;
    const DWORD replies = library_->IcmpSendEcho(library_->Handle, address, const_cast<uint8_t*>(request.data()),
                                                 static_cast<WORD>(request.size()), &nativeOptions, native.data(),
                                                 static_cast<DWORD>(native.size()), timeout);
    const DWORD lastError = GetLastError();

    ICMP_ECHO_REPLY header;
    std::memcpy(&header, native.data(), sizeof header);
    // An answer (an echo reply, or an ICMP error such as an unreachable host) carries its outcome
    // in its status, and the system's last error is then left as it was; without one the last
    // error says why.
    lastError_ = replies > 0 ? header.Status : lastError;
    TIcmpEchoReply record{};
    record.Address = header.Address;
    record.Status = header.Status;
    record.RoundTripTime = header.RoundTripTime;
    record.Ttl = header.Options.Ttl;
    record.Tos = header.Options.Tos;
    record.Flags = header.Options.Flags;
    std::size_t echoed = 0;
    const auto* data = static_cast<const uint8_t*>(header.Data);
    if (replies > 0 && data >= native.data() && data < native.data() + native.size()) {
        echoed = std::min<std::size_t>({header.DataSize, static_cast<std::size_t>(native.data() + native.size() - data),
                                        reply.size() - sizeof record});
        std::memcpy(reply.data() + sizeof record, data, echoed);
    }
    record.DataSize = static_cast<uint16_t>(echoed);
    std::memcpy(reply.data(), &record, sizeof record);
    return replies;
}

}  // namespace zendrel
