// What the accessibility service's change signals and answers say about assistive technology.
#include "ui/qt/AssistiveTechnology.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zendrel {
namespace {

// One PropertiesChanged signal and the answer expected for it. Interface, Changed and Invalidated
// are the signal's three arguments, in the order they are sent.
struct TChangeCase {
    const char* What;
    QString Interface;
    QVariantMap Changed;
    QStringList Invalidated;
    // Empty when the signal names a switch as changed without giving its value, so the caller has
    // to ask the service.
    std::optional<bool> On;
};

const TChangeCase ChangeCases[] = {
    {"the switch turned on", "org.a11y.Status", {{"IsEnabled", true}}, {}, true},
    {"a screen reader started", "org.a11y.Status", {{"ScreenReaderEnabled", true}}, {}, true},
    {"both told, one on", "org.a11y.Status", {{"IsEnabled", false}, {"ScreenReaderEnabled", true}}, {}, true},
    {"the switch turned off", "org.a11y.Status", {{"IsEnabled", false}}, {}, false},
    {"only said to have changed: to be asked", "org.a11y.Status", {}, {"IsEnabled"}, std::nullopt},
    {"the screen reader's only said to have changed", "org.a11y.Status", {}, {"ScreenReaderEnabled"}, std::nullopt},
    {"another property said to have changed", "org.a11y.Status", {}, {"Other"}, false},
    {"another interface", "org.example.Other", {{"IsEnabled", true}}, {"IsEnabled"}, false},
};

TEST(AssistiveTechnologyInChange, ReadsTheValuesTheSignalCarries) {
    for (const TChangeCase& c : ChangeCases) {
        QDBusMessage change =
            QDBusMessage::createSignal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The stream order makes the argument types: a string, a map of variants and a list of
        // strings, as the standard signal has them.
        change << c.Interface << c.Changed << c.Invalidated;
        // An empty optional equals only another empty one, so "off" and "has to be asked" cannot
        // pass for each other.
        EXPECT_EQ(AssistiveTechnologyInChange(change), c.On) << c.What;
    }
    EXPECT_EQ(AssistiveTechnologyInChange(QDBusMessage()), false) << "a signal without arguments";
}

TEST(AssistiveTechnologyInAnswer, IsOnWhenEitherSwitchIsAndNeverForAnError) {
    const QDBusMessage get =
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
    // The map is wrapped in one QVariant so that it becomes the reply's single argument. The
    // replies are built from an unsent call, so the test needs no bus.
    const auto answer = [&](QVariantMap status) { return get.createReply(QVariant(status)); };
    EXPECT_FALSE(AssistiveTechnologyInAnswer(answer({{"IsEnabled", false}, {"ScreenReaderEnabled", false}})));
    EXPECT_TRUE(AssistiveTechnologyInAnswer(answer({{"IsEnabled", true}, {"ScreenReaderEnabled", false}})));
    EXPECT_TRUE(AssistiveTechnologyInAnswer(answer({{"IsEnabled", false}, {"ScreenReaderEnabled", true}})));
    // An error carries no map of switches, and is expected to count as off, not as unknown.
    EXPECT_FALSE(AssistiveTechnologyInAnswer(get.createErrorReply("org.freedesktop.DBus.Error.NoReply", "no answer")));
}

}  // namespace
}  // namespace zendrel
