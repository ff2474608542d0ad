// Whether a screen reader or other assistive technology is on for this desktop, asked and heard
// without waiting: the answer comes when it comes.
#pragma once

#include <QDBusPendingCall>

#include <optional>

class QDBusMessage;

namespace zendrel {

// What a change of the accessibility service's properties (PropertiesChanged on /org/a11y/bus)
// says: true when it turns the desktop's accessibility switch or a screen reader on, false when it
// tells their values and none is on, nullopt when it only says they changed (they must be asked).
std::optional<bool> AssistiveTechnologyInChange(const QDBusMessage& change);

// Asks the accessibility service for its status, starting nothing on the bus; the answer is read
// by AssistiveTechnologyInAnswer.
QDBusPendingCall AskAssistiveTechnologyStatus();

// Whether the service's answer says the switch or a screen reader is on; an error says neither.
bool AssistiveTechnologyInAnswer(const QDBusMessage& answer);

}  // namespace zendrel
