// Whether a screen reader or other assistive technology is on for this desktop.
#include "ui/qt/AssistiveTechnology.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

namespace zendrel {

bool AssistiveTechnologyOn() {
    if (QAccessible::isActive()) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
    get << QStringLiteral("org.a11y.Status");
    // A desktop that does not run the service has no assistive technology to ask about.
    get.setAutoStartService(false);
    // Generous: a loaded desktop may be slow to answer at login, and only a running service is asked.
    constexpr int TimeoutMs = 5000;
    const QDBusMessage reply = bus.call(get, QDBus::Block, TimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const auto status = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    return status.value("IsEnabled").toBool() || status.value("ScreenReaderEnabled").toBool();
}

}  // namespace zendrel
