// The echo platform on Windows: icmp.dll loaded by name, its three entry points, and the name
// lookup of Windows Sockets 1.1.
#include "echo/WinIcmp.h"

#include <windows.h>
#include <winsock.h>
#include <ipexport.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "os/SystemMessage.h"

namespace zendrel {

namespace {

using TIcmpCreateFile = HANDLE(WINAPI*)();
using TIcmpCloseHandle = BOOL(WINAPI*)(HANDLE);
using TIcmpSendEcho = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);

// Room the library needs beyond the reply header and the echoed data: one ICMP error message.
constexpr std::size_t IcmpErrorRoom = 8;

template <class Function>
Function EntryPoint(HMODULE library, const char* name) {
    // GetProcAddress gives a generic function pointer; the entry's real type is known by name.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

struct TWinIcmp::TLibrary {
    struct TFree {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };
    std::unique_ptr<std::remove_pointer_t<HMODULE>, TFree> Module;
    TIcmpCreateFile IcmpCreateFile = nullptr;
    TIcmpCloseHandle IcmpCloseHandle = nullptr;
    TIcmpSendEcho IcmpSendEcho = nullptr;
    HANDLE Handle = INVALID_HANDLE_VALUE;

    ~TLibrary() { Close(); }
    void Close() {
        if (Handle != INVALID_HANDLE_VALUE) IcmpCloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
    }
};

TWinIcmp::TWinIcmp() = default;

TWinIcmp::~TWinIcmp() {
    FLibrary.reset();
    Cleanup();
}

bool TWinIcmp::Startup() {
    WSADATA data{};
    const int error = WSAStartup(0x0101, &data);
    if (error != 0) {
        FFailureReason = "WSAStartup: " + SystemMessage(static_cast<DWORD>(error));
        return false;
    }
    FSocketsStarted = true;
    return true;
}

void TWinIcmp::Cleanup() {
    if (FSocketsStarted) WSACleanup();
    FSocketsStarted = false;
}

bool TWinIcmp::LoadIcmpLibrary() {
    HMODULE module = LoadLibraryA("icmp.dll");
    if (module == nullptr) {
        FFailureReason = SystemMessage(GetLastError());
        return false;
    }
    FLibrary = std::make_unique<TLibrary>();
    FLibrary->Module.reset(module);
    return true;
}

void TWinIcmp::FreeIcmpLibrary() { FLibrary.reset(); }

bool TWinIcmp::LoadEntryPoints() {
    HMODULE module = FLibrary->Module.get();
    FLibrary->IcmpCreateFile = EntryPoint<TIcmpCreateFile>(module, "IcmpCreateFile");
    FLibrary->IcmpCloseHandle = EntryPoint<TIcmpCloseHandle>(module, "IcmpCloseHandle");
    FLibrary->IcmpSendEcho = EntryPoint<TIcmpSendEcho>(module, "IcmpSendEcho");
    if (!FLibrary->IcmpCreateFile || !FLibrary->IcmpCloseHandle || !FLibrary->IcmpSendEcho) {
        FFailureReason = "icmp.dll lacks IcmpCreateFile, IcmpCloseHandle or IcmpSendEcho";
        return false;
    }
    return true;
}

bool TWinIcmp::OpenHandle() {
    FLibrary->Handle = FLibrary->IcmpCreateFile();
    if (FLibrary->Handle == INVALID_HANDLE_VALUE) {
        FFailureReason = "IcmpCreateFile: " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

void TWinIcmp::CloseHandle() { FLibrary->Close(); }

uint32_t TWinIcmp::InetAddr(const std::string& text) const { return inet_addr(text.c_str()); }

std::optional<THostEntry> TWinIcmp::GetHostByName(const std::string& name) {
    const hostent* host = gethostbyname(name.c_str());
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) {
        FLastError = host == nullptr ? static_cast<uint32_t>(WSAGetLastError()) : NoData;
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
    const DWORD replies = FLibrary->IcmpSendEcho(FLibrary->Handle, address, const_cast<uint8_t*>(request.data()),
                                             static_cast<WORD>(request.size()), &nativeOptions, native.data(),
                                             static_cast<DWORD>(native.size()), timeout);
    FLastError = GetLastError();

    ICMP_ECHO_REPLY header;
    std::memcpy(&header, native.data(), sizeof header);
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
