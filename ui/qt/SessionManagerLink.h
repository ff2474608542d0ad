// The program's tie to the X session manager, which must not be its life line.
#pragma once

namespace zendrel {

// When the connection to the session manager breaks (the manager died or was killed), the
// program carries on without one instead of exiting. To be called before the application object
// exists, which connects.
void OutliveTheSessionManager();

}  // namespace zendrel
