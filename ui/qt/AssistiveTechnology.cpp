// Whether a screen reader or other assistive technology is on for this desktop, asked and heard
// without waiting.
#include "ui/qt/AssistiveTechnology.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStringList>
#include <QVariantMap>

namespace zendrel {

namespace {

const QString StatusInterface = QStringLiteral("org.a11y.Status");

bool SaysOn(const QVariantMap& status) {
    return status.value("IsEnabled").toBool() || status.value("ScreenReaderEnabled").toBool();
}

}  // namespace

std::optional<bool> AssistiveTechnologyInChange(const QDBusMessage& change) {
    const QList<QVariant> arguments = change.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != StatusInterface) return false;
    const auto changed = qdbus_cast<QVariantMap>(arguments.at(1));
    if (SaysOn(changed)) return true;
    const QStringList invalidated = arguments.size() > 2 ? qdbus_cast<QStringList>(arguments.at(2)) : QStringList();
    if (invalidated.contains("IsEnabled") || invalidated.contains("ScreenReaderEnabled")) return std::nullopt;
    return false;
}

QDBusPendingCall AskAssistiveTechnologyStatus() {
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
    get << StatusInterface;
    get.setAutoStartService(false);
    // Generous: a loaded desktop may be slow to answer, and nothing waits for it.
    constexpr int TimeoutMs = 5000;
    return QDBusConnection::sessionBus().asyncCall(get, TimeoutMs);
}

bool AssistiveTechnologyInAnswer(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
    return SaysOn(qdbus_cast<QVariantMap>(answer.arguments().constFirst()));
}

}  // namespace zendrel
