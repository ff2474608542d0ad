// Session buses that misbehave, for tests; each prints "ready" once clients may come.
//   fake_bus silent PATH      accepts connections on the socket PATH and never answers anything
//   fake_bus greeting PATH    authenticates and answers Hello, never another call
//   fake_bus storm ADDRESS SECONDS
//                             on the real bus at ADDRESS, owns org.a11y.Bus and says every SECONDS
//                             that the accessibility status changed, never answering a question
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/qt/BusWire.h"
#include "ui/qt/ServiceProbe.h"

namespace {

using namespace zendrel;

int Fail(const char* what) {
    std::perror(what);
    return 1;
}

// Gives an empty descriptor on any failure. A path as long as sun_path or longer is refused, so
// the zeroed address always keeps a terminating zero after the copied bytes.
TUniqueFd Listen(const std::string& path) {
    TUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!fd || path.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path.c_str());
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd.get(), 64) != 0)
        return {};
    return fd;
}

void Send(int fd, const std::vector<uint8_t>& bytes) {
    // A stream socket may take only part of the bytes, so sending goes on from where the last call
    // stopped. An error ends it without a report; callers notice a lost peer at their next recv.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}
// Sends the view's whole length, so a zero byte inside the text goes out too; RunStorm relies on
// this for the start of its authentication.
void Send(int fd, std::string_view text) { Send(fd, std::vector<uint8_t>(text.begin(), text.end())); }

// One client of the greeting-only bus: its authentication, then its messages.
struct TClient {
    TUniqueFd Fd;
    // Bytes received but not yet used; a line or message cut off by the end of one recv waits here
    // for the rest.
    std::vector<uint8_t> Buffer;
    bool Authenticated = false;
    // The last serial sent. It is raised before use because D-Bus does not allow serial 0.
    uint32_t Serial = 0;
};

// Takes what the client has sent so far; false once it should go.
bool Serve(TClient& client, int number) {
    // Authentication is made of text lines, and binary messages follow "BEGIN\r\n" directly. Both
    // may arrive in one recv, so after BEGIN the code goes on to the message loop with what
    // remains in the buffer.
    if (!client.Authenticated) {
        for (;;) {
            // A D-Bus client sends a single zero byte before its first line; left in place, it
            // would keep "AUTH" from being found at position 0.
            if (!client.Buffer.empty() && client.Buffer.front() == 0) client.Buffer.erase(client.Buffer.begin());
            const std::string text(client.Buffer.begin(), client.Buffer.end());
            const std::size_t end = text.find("\r\n");
            if (end == std::string::npos) return true;
            const std::string line = text.substr(0, end);
            client.Buffer.erase(client.Buffer.begin(), client.Buffer.begin() + static_cast<std::ptrdiff_t>(end + 2));
            // Every mechanism and identity is accepted. The 32 hex digits fill the place of the
            // server's id, which the protocol requires after OK.
            if (line.rfind("AUTH", 0) == 0) {
                Send(client.Fd.get(), "OK 0123456789abcdef0123456789abcdef\r\n");
            } else if (line == "BEGIN") {
                client.Authenticated = true;
                break;
            } else {
                // This also answers a request to pass file descriptors; by the protocol the client
                // then carries on without them.
                Send(client.Fd.get(), "ERROR\r\n");
            }
        }
    }
    for (;;) {
        const std::optional<std::size_t> length = BusMessageLength(client.Buffer);
        // No length means too few bytes to tell it yet, so the client is kept. A length of 0 is
        // taken as a malformed message and drops the client.
        if (length && *length == 0) return false;
        if (!length || client.Buffer.size() < *length) return true;
        const std::vector<uint8_t> whole(client.Buffer.begin(),
                                         client.Buffer.begin() + static_cast<std::ptrdiff_t>(*length));
        client.Buffer.erase(client.Buffer.begin(), client.Buffer.begin() + static_cast<std::ptrdiff_t>(*length));
        const std::optional<TBusMessage> message = ParseBusMessage(whole);
        if (!message) return false;
        // Other calls are consumed without a reply, so their callers are left waiting on a
        // connection that looks healthy.
        if (message->Type != TBusMessageType::MethodCall || message->Member != "Hello") continue;
        TBusMessage reply;
        reply.Type = TBusMessageType::MethodReturn;
        reply.Serial = ++client.Serial;
        // The caller matches an answer to its call by this number, not by the order of arrival.
        reply.ReplySerial = message->Serial;
        reply.Signature = "s";
        TBusWriter body;
        // The unique name Hello must return; number 1 gives ":1.1".
        body.String(":1." + std::to_string(number));
        Send(client.Fd.get(), BusMessageBytes(reply, body.Bytes()));
    }
}

int RunSilent(const std::string& path) {
    const TUniqueFd listener = Listen(path);
    if (!listener) return Fail(path.c_str());
    std::printf("ready\n");
    // The process never returns from here to flush at exit, and output to a pipe is buffered, so
    // without this whoever waits for "ready" would not see it.
    std::fflush(stdout);
    // Dropping a descriptor would close the connection, and the client would see an end instead of
    // silence.
    std::vector<TUniqueFd> clients;  // kept open, never read
    for (;;) {
        const int fd = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) clients.emplace_back(fd);
    }
}

int RunGreeting(const std::string& path) {
    const TUniqueFd listener = Listen(path);
    if (!listener) return Fail(path.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<TClient> clients;
    for (;;) {
        // Entry 0 is the listener and entry i + 1 belongs to clients[i]. The list is rebuilt each
        // round because clients come and go.
        std::vector<pollfd> watch{{listener.get(), POLLIN, 0}};
        for (const TClient& client : clients) watch.push_back({client.Fd.get(), POLLIN, 0});
        if (poll(watch.data(), watch.size(), -1) < 0) continue;
        // Runs from the last to the first so that erasing one client does not shift those still to
        // be visited. New clients are accepted only after this loop, as they have no entry in
        // watch yet.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (!watch[i + 1].revents) continue;
            uint8_t chunk[4096];
            const ssize_t count = recv(clients[i].Fd.get(), chunk, sizeof chunk, 0);
            if (count > 0) clients[i].Buffer.insert(clients[i].Buffer.end(), chunk, chunk + count);
            if (count <= 0 || !Serve(clients[i], static_cast<int>(i) + 1))
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (watch[0].revents) {
            const int fd = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.push_back({TUniqueFd(fd), {}});
        }
    }
}

// Waits for the answer to SERIAL on FD, passing over everything else.
bool AwaitReply(int fd, std::vector<uint8_t>& buffer, uint32_t serial) {
    for (;;) {
        const std::optional<std::size_t> length = BusMessageLength(buffer);
        if (length && *length == 0) return false;
        if (length && buffer.size() >= *length) {
            const std::vector<uint8_t> whole(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*length));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*length));
            const std::optional<TBusMessage> message = ParseBusMessage(whole);
            // An error reply carries the serial as well, and counts as failure.
            if (message && message->ReplySerial == serial) return message->Type == TBusMessageType::MethodReturn;
            continue;
        }
        uint8_t chunk[4096];
        const ssize_t count = recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0) return false;
        buffer.insert(buffer.end(), chunk, chunk + count);
    }
}

int RunStorm(const std::string& address, int seconds) {
    const auto endpoints = BusEndpoints(address);
    if (!endpoints || endpoints->empty()) return Fail("the bus address");
    const TUniqueFd fd = ConnectBefore(endpoints->front(), std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!fd) return Fail("connecting to the bus");
    // Send and AwaitReply take a failed call for a lost connection, so a non-blocking descriptor
    // would make them give up whenever there is merely nothing to read yet.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    std::string hexUid;
    // EXTERNAL wants the user id's decimal digits as hex-coded ASCII. The digits 0 to 9 are 0x30
    // to 0x39, so each gets a "3" before it: 1000 becomes "31303030".
    for (const char c : std::to_string(getuid())) hexUid += "3" + std::string(1, c);
    // The zero byte is made separately because a string literal would be cut short at it.
    Send(fd.get(), std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n");
    std::vector<uint8_t> buffer;
    for (;;) {
        pollfd watch{fd.get(), POLLIN, 0};
        poll(&watch, 1, 5000);
        uint8_t chunk[4096];
        // Does not block, so when poll runs out its 5 seconds this fails and the program ends
        // instead of hanging.
        const ssize_t count = recv(fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (count <= 0) return Fail("authenticating");
        buffer.insert(buffer.end(), chunk, chunk + count);
        const std::string text(buffer.begin(), buffer.end());
        if (text.find("\r\n") == std::string::npos) continue;
        if (text.rfind("OK ", 0) != 0) return Fail("authenticating");
        // The OK line must be gone before AwaitReply reads the buffer as binary messages. Nothing
        // else is lost, since the server waits for BEGIN.
        buffer.clear();
        break;
    }
    Send(fd.get(), "BEGIN\r\n");
    uint32_t serial = 0;
    auto call = [&](const char* member, const std::vector<uint8_t>& body, const char* signature) {
        TBusMessage message;
        message.Type = TBusMessageType::MethodCall;
        message.Serial = ++serial;
        message.Path = "/org/freedesktop/DBus";
        message.Interface = message.Destination = "org.freedesktop.DBus";
        message.Member = member;
        message.Signature = signature;
        Send(fd.get(), BusMessageBytes(message, body));
        return AwaitReply(fd.get(), buffer, message.Serial);
    };
    TBusWriter name;
    name.String("org.a11y.Bus");
    name.Uint32(0);
    // The bus accepts no other call before Hello, and the short-circuit keeps the name from being
    // requested when Hello failed.
    if (!call("Hello", {}, "") || !call("RequestName", name.Bytes(), "su")) return Fail("owning org.a11y.Bus");
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        TBusMessage change;
        change.Type = TBusMessageType::Signal;
        change.Serial = ++serial;
        change.Path = "/org/a11y/bus";
        change.Interface = "org.freedesktop.DBus.Properties";
        change.Member = "PropertiesChanged";
        // The interface, a map of changed values and a list of names whose values are not given.
        change.Signature = "sa{sv}as";
        TBusWriter body;
        body.String("org.a11y.Status");
        // Opened and closed at once, this is an empty map; 8 is the alignment of its entries,
        // which D-Bus pads for even when there are none. With no values sent, a listener has to
        // ask for them.
        body.EndArray(body.BeginArray(8));
        const std::size_t names = body.BeginArray(4);
        body.String("IsEnabled");
        body.String("ScreenReaderEnabled");
        body.EndArray(names);
        Send(fd.get(), BusMessageBytes(change, body.Bytes()));
        // What comes in (questions among it) is read and left unanswered.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            pollfd watch{fd.get(), POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            // Time may run out between the loop's check and this line, and a negative timeout
            // would make poll wait forever, hence the floor of 0.
            if (poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0) {
                uint8_t chunk[4096];
                // The bus going away is the normal end of a storm, so the exit status is 0.
                if (recv(fd.get(), chunk, sizeof chunk, 0) <= 0) return 0;
            }
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Keeps a write to a closed pipe, such as printing "ready" after the reader left, from killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "silent" && argc == 3) return RunSilent(argv[2]);
    if (mode == "greeting" && argc == 3) return RunGreeting(argv[2]);
    if (mode == "storm" && argc == 4) return RunStorm(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: fake_bus silent|greeting PATH, or fake_bus storm ADDRESS SECONDS\n");
    return 2;
}
