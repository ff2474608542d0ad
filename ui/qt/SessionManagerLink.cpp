// The program's tie to the X session manager, which must not be its life line.
#include "ui/qt/SessionManagerLink.h"

#include <X11/ICE/ICElib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zendrel {

namespace {

// The session library calls this when the connection fails; its own default exits. The connection
// is marked broken by then and is never read or written again, but Qt still watches its
// descriptor, which stays readable at its end and would wake the event loop without pause: the
// descriptor becomes one that never wakes, and is closed with the connection at exit.
void DropBrokenConnection(IceConn connection) {
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet < 0) return;
    dup3(quiet, IceConnectionNumber(connection), O_CLOEXEC);
    close(quiet);
}

}  // namespace

void OutliveTheSessionManager() { IceSetIOErrorHandler(DropBrokenConnection); }

}  // namespace zendrel
