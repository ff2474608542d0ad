// Before Qt starts: does the session bus answer, and does the session manager?
#include "ui/qt/ServiceProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ui/qt/BusWire.h"

namespace zendrel {

namespace {

using namespace std::chrono_literals;

// Long enough for a loaded desktop at login, short enough that the first frame still comes within
// a second of exec when a check runs out.
constexpr auto StartCheckLimit = 500ms;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 && HexDigit(value[i + 2]) >= 0) {
            text += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
            i += 2;
        } else {
            text += value[i];
        }
    }
    return text;
}

// A path as a D-Bus address value: bytes outside the few the format leaves bare are escaped.
std::string Escaped(std::string_view path) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-_/.\\*", c)) {
            text += c;
        } else {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}

int MillisecondsLeft(TDeadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for EVENTS on FD until DEADLINE: true when they came.
bool WaitFor(int fd, short events, TDeadline deadline) {
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, MillisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool WriteAllBefore(int fd, const std::vector<uint8_t>& bytes, TDeadline deadline) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Adds what FD has to BUFFER, waiting until DEADLINE for it: false at the deadline or the end.
bool ReadSomeBefore(int fd, std::vector<uint8_t>& buffer, TDeadline deadline) {
    for (;;) {
        uint8_t chunk[4096];
        const ssize_t count = recv(fd, chunk, sizeof chunk, 0);
        if (count > 0) {
            buffer.insert(buffer.end(), chunk, chunk + count);
            return true;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!WaitFor(fd, POLLIN, deadline)) return false;
    }
}

TUniqueFd ConnectUnix(const TServiceEndpoint& endpoint) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = endpoint.Kind == TServiceEndpoint::TKind::Abstract;
    // Room for the path's end or the abstract name's leading zero.
    const std::size_t room = sizeof address.sun_path - 1;
    if (endpoint.Where.empty() || endpoint.Where.size() > room) return {};
    std::memcpy(address.sun_path + (abstract ? 1 : 0), endpoint.Where.data(), endpoint.Where.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + endpoint.Where.size() + (abstract ? 1 : 0));
    TUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // A local connection is made at once or not at all; a full queue counts as not at all.
    if (!fd || connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
    return fd;
}

TUniqueFd ConnectTcp(const TServiceEndpoint& endpoint, TDeadline deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(endpoint.Where.c_str(), endpoint.Port.c_str(), &hints, &found) != 0) return {};
    TUniqueFd connected;
    for (const addrinfo* candidate = found; candidate && !connected; candidate = candidate->ai_next) {
        TUniqueFd fd(socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) continue;
        if (connect(fd.get(), candidate->ai_addr, candidate->ai_addrlen) != 0) {
            int error = errno;
            socklen_t size = sizeof error;
            if (error != EINPROGRESS || !WaitFor(fd.get(), POLLOUT, deadline) ||
                getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                continue;
        }
        connected = std::move(fd);
    }
    freeaddrinfo(found);
    return connected;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The bus's first answer, a line of its authentication: nullopt when none came by the deadline.
std::optional<std::string> AuthenticationLine(int fd, std::vector<uint8_t>& buffer, TDeadline deadline) {
    for (;;) {
        for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
            if (buffer[i] != '\r' || buffer[i + 1] != '\n') continue;
            std::string line(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(i));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(i + 2));
            return line;
        }
        if (buffer.size() > 4096 || !ReadSomeBefore(fd, buffer, deadline)) return std::nullopt;
    }
}

TBusCheck Converse(int fd, TDeadline deadline) {
    const TBusCheck silent{TBusCheck::THealth::Silent};
    // The EXTERNAL mechanism: the kernel tells the bus who we are; the name is the user id.
    std::string uid = std::to_string(getuid()), hexUid;
    for (const char c : uid) hexUid += "3" + std::string(1, c);
    if (!WriteAllBefore(fd, Bytes(std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n"), deadline)) return silent;
    std::vector<uint8_t> buffer;
    const std::optional<std::string> line = AuthenticationLine(fd, buffer, deadline);
    if (!line) return silent;
    // A bus that wants another mechanism has answered; the library will offer it that one.
    if (line->rfind("OK ", 0) != 0) return {TBusCheck::THealth::Answers};

    TBusMessage hello;
    hello.Type = TBusMessageType::MethodCall;
    hello.Serial = 1;
    hello.Path = "/org/freedesktop/DBus";
    hello.Interface = hello.Destination = "org.freedesktop.DBus";
    hello.Member = "Hello";
    // Never started for the question: a desktop without the service has no assistive technology.
    TBusMessage status;
    status.Type = TBusMessageType::MethodCall;
    status.Flags = NoAutoStart;
    status.Serial = 2;
    status.Path = "/org/a11y/bus";
    status.Interface = "org.freedesktop.DBus.Properties";
    status.Member = "GetAll";
    status.Destination = "org.a11y.Bus";
    status.Signature = "s";
    TBusWriter body;
    body.String("org.a11y.Status");
    std::vector<uint8_t> request = Bytes("BEGIN\r\n");
    for (const std::vector<uint8_t>& message : {BusMessageBytes(hello, {}), BusMessageBytes(status, body.Bytes())})
        request.insert(request.end(), message.begin(), message.end());
    if (!WriteAllBefore(fd, request, deadline)) return silent;

    for (;;) {
        const std::optional<std::size_t> length = BusMessageLength(buffer);
        if (length && *length == 0) return silent;
        if (length && buffer.size() >= *length) {
            const std::vector<uint8_t> whole(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*length));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*length));
            const std::optional<TBusMessage> message = ParseBusMessage(whole);
            if (!message) return silent;
            if (message->ReplySerial != status.Serial) continue;
            TBusCheck answered{TBusCheck::THealth::Answers};
            if (message->Type != TBusMessageType::MethodReturn) return answered;
            for (const auto& [name, on] :
                 BooleanProperties(*message).value_or(std::vector<std::pair<std::string, bool>>{}))
                if ((name == "IsEnabled" || name == "ScreenReaderEnabled") && on) answered.AssistiveTechnologyOn = true;
            return answered;
        }
        if (!ReadSomeBefore(fd, buffer, deadline)) return silent;
    }
}

}  // namespace

std::optional<std::vector<TServiceEndpoint>> BusEndpoints(std::string_view addresses) {
    std::vector<TServiceEndpoint> endpoints;
    for (const std::string_view address : Split(addresses, ';')) {
        if (address.empty()) continue;
        const std::size_t colon = address.find(':');
        if (colon == std::string_view::npos) continue;  // no transport: the library passes it over too
        const std::string_view transport = address.substr(0, colon);
        std::string path, abstract, host = "localhost", port;
        for (const std::string_view pair : Split(address.substr(colon + 1), ',')) {
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view key = pair.substr(0, equals);
            std::string value = Unescaped(pair.substr(equals + 1));
            if (key == "path") path = std::move(value);
            if (key == "abstract") abstract = std::move(value);
            if (key == "host") host = std::move(value);
            if (key == "port") port = std::move(value);
        }
        if (transport == "unix") {
            // Only a path or an abstract name can be connected to; the other keys are for listening.
            if (!path.empty()) endpoints.push_back({TServiceEndpoint::TKind::Path, path, {}});
            if (!abstract.empty()) endpoints.push_back({TServiceEndpoint::TKind::Abstract, abstract, {}});
        } else if (transport == "tcp") {
            if (!port.empty()) endpoints.push_back({TServiceEndpoint::TKind::Tcp, host, port});
        } else if (transport != "disabled") {
            return std::nullopt;
        }
    }
    return endpoints;
}

std::vector<std::pair<std::string, TServiceEndpoint>> SessionManagerEndpoints(std::string_view networkIds) {
    std::vector<std::pair<std::string, TServiceEndpoint>> endpoints;
    for (const std::string_view id : Split(networkIds, ',')) {
        const std::size_t slash = id.find('/');
        const std::size_t colon = id.find(':', slash == std::string_view::npos ? 0 : slash);
        if (slash == std::string_view::npos || colon == std::string_view::npos) continue;
        const std::string_view transport = id.substr(0, slash);
        const std::string host(id.substr(slash + 1, colon - slash - 1));
        const std::string rest(id.substr(colon + 1));
        if ((transport == "local" || transport == "unix") && rest.rfind('@', 0) == 0) {
            endpoints.emplace_back(std::string(id),
                                   TServiceEndpoint{TServiceEndpoint::TKind::Abstract, rest.substr(1), {}});
        } else if (transport == "local" || transport == "unix") {
            // As the ICE library does on Linux: the abstract socket of the same name first.
            endpoints.emplace_back(std::string(id), TServiceEndpoint{TServiceEndpoint::TKind::Abstract, rest, {}});
            endpoints.emplace_back(std::string(id), TServiceEndpoint{TServiceEndpoint::TKind::Path, rest, {}});
        } else if (transport == "tcp" || transport == "inet" || transport == "inet6") {
            endpoints.emplace_back(std::string(id), TServiceEndpoint{TServiceEndpoint::TKind::Tcp, host, rest});
        }
    }
    return endpoints;
}

TUniqueFd ConnectBefore(const TServiceEndpoint& endpoint, TDeadline deadline) {
    return endpoint.Kind == TServiceEndpoint::TKind::Tcp ? ConnectTcp(endpoint, deadline) : ConnectUnix(endpoint);
}

TBusCheck CheckSessionBus(std::string_view addresses, TDeadline deadline) {
    const std::optional<std::vector<TServiceEndpoint>> endpoints = BusEndpoints(addresses);
    if (!endpoints) return {TBusCheck::THealth::Unchecked};
    // The library takes the first address that accepts, and so is held by it.
    for (const TServiceEndpoint& endpoint : *endpoints)
        if (TUniqueFd fd = ConnectBefore(endpoint, deadline)) return Converse(fd.get(), deadline);
    return {TBusCheck::THealth::Absent};
}

std::optional<std::string> AnsweringSessionManager(std::string_view networkIds, TDeadline deadline) {
    // ICE's first message, ByteOrder, least significant byte first and of no length; the manager
    // sends its own at once. In the library's order, one at a time: a manager listening on several
    // sockets would later write to each connection it accepted, and one closed by then would end it
    // by SIGPIPE.
    const std::vector<uint8_t> byteOrder{0, 1, 0, 0, 0, 0, 0, 0};
    for (const auto& [id, endpoint] : SessionManagerEndpoints(networkIds)) {
        const TUniqueFd fd = ConnectBefore(endpoint, deadline);
        if (!fd || !WriteAllBefore(fd.get(), byteOrder, deadline)) continue;
        std::vector<uint8_t> answer;
        while (answer.size() < 2 && ReadSomeBefore(fd.get(), answer, deadline)) {
        }
        if (answer.size() >= 2 && answer[0] == 0 && answer[1] == 1) return id;
    }
    return std::nullopt;
}

TDesktopAtStart UseOnlyAnsweringDesktopServices() {
    const TDeadline deadline = std::chrono::steady_clock::now() + StartCheckLimit;
    const std::string sessionManager = Variable("SESSION_MANAGER");
    std::optional<std::string> manager;
    std::thread managerCheck;
    if (!sessionManager.empty())
        managerCheck = std::thread([&] { manager = AnsweringSessionManager(sessionManager, deadline); });

    // Unnamed, the user's own socket, which the bus library finds by itself.
    std::string bus = Variable("DBUS_SESSION_BUS_ADDRESS");
    if (bus.empty()) bus = "unix:path=" + Escaped(Variable("XDG_RUNTIME_DIR") + "/bus");
    const TBusCheck check = CheckSessionBus(bus, deadline);
    if (managerCheck.joinable()) managerCheck.join();

    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(StartCheckLimit).count();
    if (check.Health == TBusCheck::THealth::Silent) {
        std::fprintf(stderr,
                     "zendrel: the session bus (%s) or its accessibility service did not answer within %lld ms: "
                     "running without the bus, so without accessibility\n",
                     bus.c_str(), static_cast<long long>(limit));
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    } else if (check.Health == TBusCheck::THealth::Absent) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    if (!sessionManager.empty()) {
        if (manager) {
            // Only the one that answered: the library would otherwise wait on an earlier one that accepts.
            setenv("SESSION_MANAGER", manager->c_str(), 1);
        } else {
            std::fprintf(stderr,
                         "zendrel: the session manager (%s) did not answer within %lld ms: running without it\n",
                         sessionManager.c_str(), static_cast<long long>(limit));
            unsetenv("SESSION_MANAGER");
        }
    }
    TDesktopAtStart start;
    if (check.Health != TBusCheck::THealth::Answers) return start;
    start.AssistiveTechnologyOn = check.AssistiveTechnologyOn;
    start.Bus = BusEndpoints(bus).value_or(std::vector<TServiceEndpoint>{});
    return start;
}

}  // namespace zendrel
