// Before Qt starts: does the session bus answer, and does the session manager? Qt asks both with
// waits of its own on the window's thread; what does not answer in time is hidden from it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/UniqueFd.h"

namespace zendrel {

using TDeadline = std::chrono::steady_clock::time_point;

// One place a client may connect to: a socket file, an abstract socket, or a TCP host and port.
struct TServiceEndpoint {
    enum class TKind { Path, Abstract, Tcp } Kind;
    std::string Where;  // the path or abstract name, or the host
    std::string Port;
    bool operator==(const TServiceEndpoint&) const = default;
};

// The endpoints a client would try in turn for a D-Bus address list ("unix:path=...;tcp:..."),
// with its escapes undone. An address of another transport, which nothing can check in time
// (a bus launched on demand, a command), gives nullopt.
std::optional<std::vector<TServiceEndpoint>> BusEndpoints(std::string_view addresses);

// The endpoint of each ICE network id in SESSION_MANAGER ("local/host:@/tmp/.ICE-unix/1,..."; an @
// names an abstract socket), in order; an id of no known transport gives none.
std::vector<std::pair<std::string, TServiceEndpoint>> SessionManagerEndpoints(std::string_view networkIds);

// Connects without waiting beyond DEADLINE; an empty descriptor when nothing accepts.
TUniqueFd ConnectBefore(const TServiceEndpoint& endpoint, TDeadline deadline);

struct TBusCheck {
    enum class THealth {
        Absent,    // nothing accepts a connection: every client fails at once
        Answers,   // the bus and its accessibility service (or the bus's word that none runs) answered
        Silent,    // a connection was accepted, but an answer did not come in time
        Unchecked  // a transport that cannot be checked
    } Health = THealth::Absent;
    // The desktop's accessibility switch or screen reader, as the accessibility service said.
    bool AssistiveTechnologyOn = false;
};

// Greets the bus at ADDRESSES (authenticates, says Hello) and asks the accessibility service for
// its status, which the bus answers itself when no such service runs; everything by DEADLINE.
TBusCheck CheckSessionBus(std::string_view addresses, TDeadline deadline);

// The network id of SESSION_MANAGER's first endpoint, in the library's order, that accepts and
// greets back (ICE's byte-order message) by DEADLINE, or nullopt when none does.
std::optional<std::string> AnsweringSessionManager(std::string_view networkIds, TDeadline deadline);

// What the program starts with of the desktop's services.
struct TDesktopAtStart {
    bool AssistiveTechnologyOn = false;
    std::vector<TServiceEndpoint> Bus;  // where the session bus that answered is; empty without one
};

// Checks the session bus that Qt would use and the session manager, both at once and within a
// few hundred milliseconds. A bus that does not answer in time is replaced for Qt by an address
// that fails at once (no bus, so no accessibility); a session manager that does not, by none (the
// program then ends with the session by SIGTERM or the X server, as without a manager). To be
// called before the application object exists, after UseOnlyARunningSessionBus.
TDesktopAtStart UseOnlyAnsweringDesktopServices();

}  // namespace zendrel
