// What the Qt window tells a screen reader: the accessibility events that reach the platform's
// bridge, for announcements and for menus opened from the keyboard.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "tests/settings/TempFolder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/qt/MainWindow.h"

namespace zendrel {
namespace {

// The events that would reach the platform's bridge, taken instead of it: what was announced and
// what was focused.
class TAccessibilityEvents {
public:
    TAccessibilityEvents() {
        current_ = this;
        previous_ = QAccessible::installUpdateHandler(&Record);
    }
    ~TAccessibilityEvents() {
        QAccessible::installUpdateHandler(previous_);
        current_ = nullptr;
    }

    // What was announced, by whichever means this Qt offers, in order.
    std::vector<QString> Announced() const { return announced_; }
    // The names of what was focused, in order.
    std::vector<QString> Focused() const { return focused_; }
    void Clear() {
        announced_.clear();
        focused_.clear();
    }

private:
    static void Record(QAccessibleEvent* event) {
        QAccessibleInterface* about = event->accessibleInterface();
        if (!about) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (event->type() == QAccessible::Announcement)
            current_->announced_.push_back(static_cast<QAccessibleAnnouncementEvent*>(event)->message());
#else
        if (event->type() == QAccessible::ObjectShow && about->role() == QAccessible::Notification)
            current_->announced_.push_back(about->text(QAccessible::Name));
#endif
        if (event->type() == QAccessible::Focus) current_->focused_.push_back(about->text(QAccessible::Name));
    }

    static inline TAccessibilityEvents* current_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<QString> announced_;
    std::vector<QString> focused_;
};

class QtScreenReaderTest : public ::testing::Test {
protected:
    QtScreenReaderTest() : window(TestServices(folder.Path())) {
        // Qt's bridge turns accessibility on once it reaches the accessibility bus.
        EXPECT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000)) << "no accessibility bus";
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        events.Clear();
    }
    ~QtScreenReaderTest() override {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }

    // A key as the user presses it: to the open menu, else to the window.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : static_cast<QWidget*>(&window), key, modifiers);
    }
    QMenu* OpenMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    QString ChosenItem() const {
        QMenu* menu = OpenMenu();
        return menu && menu->activeAction() ? menu->activeAction()->text() : QString();
    }

    TAccessibilityEvents events;  // first: on before the window asks
    test::TTempFolder folder;
    TQtMainWindow window;
};

TEST_F(QtScreenReaderTest, AltFOpensFileFocusedAtItsTitleThenOnPing) {
    Press(Qt::Key_F, Qt::AltModifier);
    ASSERT_NE(OpenMenu(), nullptr);
    EXPECT_EQ(OpenMenu()->title(), "&File");
    EXPECT_EQ(ChosenItem(), "") << "the menu first, alone";
    EXPECT_EQ(events.Focused(), std::vector<QString>{"File"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChosenItem() == "Ping"; }, 3000));
    EXPECT_EQ(events.Focused(), (std::vector<QString>{"File", "Ping"}));
}

TEST_F(QtScreenReaderTest, KeysActAsOnAMenuThatOpenedOnItsFirstItem) {
    const struct {
        const char* keys;
        std::vector<Qt::Key> after;  // pressed at once after Alt+F, none waiting for a first item
        const char* chosen;
    } cases[] = {
        {"Alt+F Down", {Qt::Key_Down}, "E&xit"},  // past the separator under Ping
        {"Alt+F Right", {Qt::Key_Right}, ""},     // the Shard menu, at its title
        {"Alt+F Right Down", {Qt::Key_Right, Qt::Key_Down}, "Atlantic"},
        {"Alt+F Right Down Down", {Qt::Key_Right, Qt::Key_Down, Qt::Key_Down}, "Arirang"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Press(Qt::Key_F, Qt::AltModifier);
        for (Qt::Key key : c.after) Press(key);
        EXPECT_EQ(ChosenItem(), c.chosen);
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }
}

TEST_F(QtScreenReaderTest, AltFEnterAtOnceRunsPing) {
    QSignalSpy pinged(window.Item("Ping1"), &QAction::triggered);
    Press(Qt::Key_F, Qt::AltModifier);
    Press(Qt::Key_Return);
    EXPECT_EQ(pinged.count(), 1);
    EXPECT_EQ(OpenMenu(), nullptr);
}

TEST_F(QtScreenReaderTest, EscapeOutOfTheMenuBarFocusesTheWindowAgain) {
    Press(Qt::Key_F, Qt::AltModifier);
    Press(Qt::Key_Escape);  // the menu closes; its title stays chosen
    ASSERT_EQ(OpenMenu(), nullptr);
    ASSERT_FALSE(events.Focused().empty());
    EXPECT_EQ(events.Focused().back(), "File");
    QTest::keyClick(window.menuBar(), Qt::Key_Escape);
    EXPECT_EQ(window.menuBar()->activeAction(), nullptr);
    EXPECT_EQ(events.Focused().back(), "Zendrel");
}

TEST_F(QtScreenReaderTest, EveryPingResultIsAnnouncedWithItsTextAndTheTickNever) {
    for (int ping = 1; ping <= 2; ++ping) {
        window.Item("Ping1")->trigger();  // the fake resolves no name
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return events.Announced().size() == static_cast<std::size_t>(ping); }, 10000));
    }
    EXPECT_EQ(events.Announced(), (std::vector<QString>{"Error", "Error"})) << "the same result, heard again";
    QTest::qWait(1200);  // a tick or two
    EXPECT_EQ(events.Announced().size(), 2u);
}

TEST_F(QtScreenReaderTest, ANewEntryIsAnnouncedByItsNameOnce) {
    window.Item("Arirang1")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.Announced().empty(); }, 3000));
    QTest::qWait(1200);
    EXPECT_EQ(events.Announced(), std::vector<QString>{"Arirang"});
}

}  // namespace
}  // namespace zendrel
