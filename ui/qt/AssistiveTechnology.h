// Whether a screen reader or other assistive technology is on for this desktop.
#pragma once

namespace zendrel {

// The desktop's accessibility or screen-reader setting (org.a11y.Status on the session bus), or
// Qt's accessibility already active. Starts nothing on the bus: without a running session bus or
// its accessibility service, the answer is false.
bool AssistiveTechnologyOn();

}  // namespace zendrel
