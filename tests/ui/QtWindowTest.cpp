// The Qt window: its description, and Qt's events reaching TForm1's handlers.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>

#include <unistd.h>

#include "clock/Catalogue.h"
#include "tests/settings/TempFolder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/qt/Colors.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/UnixSignals.h"

namespace zendrel {
namespace {

// Real Qt windows are built on test services and judged from outside: tests trigger menu items,
// send events or raise signals, then read labels, pixels, accessibility interfaces, standard error
// or the settings file. Many share the fixture's window, made over a settings folder of its own,
// while tests that need a fixed clock or a prepared file build their own. What a timer or another
// thread delivers arrives only while events are processed, so those tests wait in Qt's loop before
// they look. All run in one QApplication, so a test that raises a stop signal ends with
// ClearTheEndOfLoops, or the loops of later tests would end at once.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

class QtWindowTest : public ::testing::Test {
protected:
    QtWindowTest() : window(TestServices(folder.Path())) {}
    // Declared before window, because members are built in order and destroyed in reverse: the
    // folder's path is needed to make the window, and the folder outlives it.
    test::TTempFolder folder;
    TQtMainWindow window;
};

TEST_F(QtWindowTest, HasTheDescribedFrameSizeAndPlace) {
    EXPECT_EQ(window.windowTitle(), "Zendrel");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The central widget alone has the client size; the menu bar comes on top of it, as the height
    // check below shows.
    EXPECT_EQ(window.centralWidget()->size(), QSize(ClientWidth, ClientHeight));
    EXPECT_EQ(window.pos(), QPoint(FormLeft, FormTop));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.width(), ClientWidth);
    EXPECT_EQ(window.height(), window.menuBar()->height() + ClientHeight);
}

TEST_F(QtWindowTest, TheThreeMenuTitlesFitInTheWindow) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenuBar* bar = window.menuBar();
    const QList<QAction*> titles = bar->actions();
    ASSERT_EQ(titles.size(), 3);
    const char* captions[] = {"&File", "Shard", "Options"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(titles[i]->text(), captions[i]);
        const QRect place = bar->actionGeometry(titles[i]);
        EXPECT_TRUE(place.isValid()) << captions[i];
        // QRect::right() is the last column inside the rectangle, so in a bar 100 pixels wide a
        // title may reach column 99 at most.
        EXPECT_LE(place.right(), bar->width() - 1) << captions[i] << " is cut off";
    }
}

TEST(QtWindowLabels, StandInTheirPlacesWithTheirTextsFontsAndColours) {
    // Noon in Japan, far from the hour before ALL Japan's downtime that turns the downtime red.
    test::TTempFolder folder;
    TFormServices services = TestServices(folder.Path());
    // Set before the window is made, since the window already reads the clock then. Noon in Japan
    // is 03:00 UTC, twenty hours before the next 8:00 AM downtime.
    services.Now = [] { return UtcAt({2026, 7, 1, 12, 0, 0}); };
    TQtMainWindow window(std::move(services));
    for (const TLabelDescription& description : FormLabels) {
        const TTextLabel* label = window.Label(description.Id);
        SCOPED_TRACE(description.Name.data());
        EXPECT_EQ(label->objectName(), Q(description.Name));
        EXPECT_EQ(label->pos(), QPoint(description.Left, description.Top));
        // The other three labels already show the chosen entry's name, time and downtime, so only
        // these two still hold their described text.
        if (description.Id == TLabelId::Label3 || description.Id == TLabelId::Label4) {
            EXPECT_EQ(label->text(), Q(description.Text)) << "the tick shows the others";
        }
        EXPECT_EQ(label->font().family(), Q(FontFace));
        EXPECT_EQ(label->font().pixelSize(), FontPixels);
        // The palette is passed because a system colour has no value of its own and is looked up
        // there.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), ToQColor(description.Color, label->palette()));
        EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a press on a label must drag";
    }
}

TEST_F(QtWindowTest, TheWindowIsMadeShowingTheTrueTime) {
    // The fine system clock: time() reads a coarse one that can lag a turned second.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_EQ(window.Label(TLabelId::Label2)->text(), "Japan");
    EXPECT_EQ(window.Label(TLabelId::Label5)->text(), "8:00 AM");
    const QString shown = window.Label(TLabelId::Label1)->text();
    const TClockEntry& japan = *FindEntryByCode(0);
    // The window was made before now was read, and a second may have turned in between, so the
    // text of the second before is right as well.
    EXPECT_TRUE(shown == Q(ComputeClock(JapanTimeAt(now), japan).DateTime) ||
                shown == Q(ComputeClock(JapanTimeAt(now - 1), japan).DateTime))
        << shown.toStdString();
}

TEST_F(QtWindowTest, TheJapaneseFaceIsDrawnInTheFirstGothicInstalled) {
    // In order of preference: the face made with the design's widths, then the wider ones.
    const QStringList preferred = {"Ume P Gothic", "IPAPGothic", "Noto Sans CJK JP"};
    const QStringList installed = QFontDatabase::families();
    const auto first = std::find_if(preferred.begin(), preferred.end(),
                                    [&](const QString& family) { return installed.contains(family); });
    // Without any of these faces there is nothing to compare, so the test is skipped, not failed.
    if (first == preferred.end()) GTEST_SKIP() << "no Japanese Gothic font is installed";
    // QFontInfo names the face that is really drawn, while the label's font() only gives back the
    // name that was asked for.
    EXPECT_EQ(QFontInfo(window.Label(TLabelId::Label1)->font()).family(), *first);
}

struct PingTextCase {
    const char* Text;
    bool FitsInItsPlace;  // in the design face
};

// Texts that fit follow "Timeout", so the run also proves that the label returns to its place
// after it has moved left.
const PingTextCase PingTexts[] = {
    {"---", true}, {"No Ping", true}, {"12ms", true}, {"Timeout", false}, {"4000ms", true}, {"Error", true},
};

TEST_F(QtWindowTest, APingTextTooLongForItsPlaceMovesLeftAndNothingElseMoves) {
    // Whether a text fits depends on the widths of this one face, so the table holds only where it
    // is installed.
    if (!QFontDatabase::families().contains("Ume P Gothic")) GTEST_SKIP() << "fonts-horai-umefont is not installed";
    const TTextLabel* label = window.Label(TLabelId::Label3);
    for (const PingTextCase& c : PingTexts) {
        SCOPED_TRACE(c.Text);
        window.SetLabelText(TLabelId::Label3, c.Text);
        const QFontMetrics metrics = label->fontMetrics();
        // Ink can reach past the advance, so the larger of the two counts. right() is the last
        // inked column, and adding 1 turns it into an end, as the advance is.
        const int end =
            label->x() + std::max(metrics.horizontalAdvance(c.Text), metrics.boundingRect(c.Text).right() + 1);
        // The end is one past the last column used, so this limit keeps the window's last column
        // free.
        EXPECT_LE(end, ClientWidth - 1) << "the text is cut by the window's edge";
        // Checked both ways: a text that fits must stay at x 96, and one that does not must have
        // left it.
        EXPECT_EQ(label->x() == 96, c.FitsInItsPlace) << "at x " << label->x();
        EXPECT_EQ(label->y(), 4);
        for (const TLabelDescription& description : FormLabels) {
            if (description.Id == TLabelId::Label3) continue;
            EXPECT_EQ(window.Label(description.Id)->pos(), QPoint(description.Left, description.Top));
        }
    }
}

// A label repaints only where its text changed; what the window then shows must be exactly one
// plain drawing of the new text in the label's face and colour, with nothing of the old text left.
TEST_F(QtWindowTest, ALabelShowsAPlainDrawingOfItsNewTextAfterEachChange) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A tick handled by processEvents below would write the labels anew between a change and its
    // picture.
    window.Timer1().stop();
    window.SetWindowColor(TColor{0x00336699});  // the labels' background follows the window's
    // Emptied so that only the label under test has ink in the picture.
    for (const TLabelDescription& description : FormLabels) window.Label(description.Id)->setText("");
    struct TChange {
        TLabelId Label;
        const char* From;
        const char* To;
    };
    const TChange changes[] = {
        {TLabelId::Label1, "2026/12/15 17:59:58", "2026/12/15 17:59:59"},  // a tick: one digit
        {TLabelId::Label1, "2026/12/31 23:59:59", "2027/01/01 00:00:00"},  // most of the text
        {TLabelId::Label1, "2026/12/15 17:59:19", "2026/12/15 17:59:11"},  // a narrower digit
        {TLabelId::Label2, "Japan", "Europa"},                             // longer
        {TLabelId::Label3, "Unable", "Error"},                             // shorter: no tail left
        {TLabelId::Label5, "5:00 AM", ""},                                 // emptied
    };
    // The window's face, another Japanese Gothic, and a Latin face that kerns digit pairs.
    const QString faces[] = {QString(), "Ume P Gothic", "DejaVu Sans"};
    for (const QString& face : faces) {
        // A named face that is missing is passed over; the empty name, the window's own face, is
        // tried in every run.
        if (!face.isEmpty() && !QFontDatabase::families().contains(face)) continue;
        for (const TChange& change : changes) {
            SCOPED_TRACE((face.isEmpty() ? std::string("the window's face") : face.toStdString()) + ": " + change.From +
                         " -> " + change.To);
            TTextLabel* label = window.Label(change.Label);
            // The new font stays on the label for later rounds, so the window's own face has to
            // come first in the list.
            if (!face.isEmpty()) {
                QFont font(face);
                font.setPixelSize(FontPixels);
                label->setFont(font);
            }
            label->setText(change.From);
            // Paints the old text before the new one is set. Without this the two changes could
            // merge into one paint, and a leftover of the old text could never show.
            QCoreApplication::processEvents();
            label->setText(change.To);
            QCoreApplication::processEvents();

            // Taken from the screen, because grabbing the widget would draw it afresh and hide
            // whatever a partial repaint had left.
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            // The picture covers the whole window, menu bar included, so the label's corner is
            // mapped to the window and not to its parent.
            const QRect place(label->mapTo(&window, QPoint(0, 0)), label->size());
            // Both pictures get the same format without alpha, so that comparing them compares
            // colours alone.
            const QImage shown = screen.copy(place).convertToFormat(QImage::Format_RGB32);
            QImage drawn(label->size(), QImage::Format_RGB32);
            drawn.fill(window.centralWidget()->palette().color(QPalette::Window));
            QPainter painter(&drawn);
            painter.setFont(label->font());
            painter.setPen(label->palette().color(QPalette::WindowText));
            // With a point, drawText takes the baseline, so the ascent puts the top of the text's
            // line at the top of the picture.
            painter.drawText(QPointF(0, QFontMetrics(label->font()).ascent()), change.To);
            painter.end();
            EXPECT_EQ(shown, drawn);
            // The next change may be to another label, which must find this one empty.
            label->setText("");
            QCoreApplication::processEvents();
        }
    }
}

// Every text a label can show keeps its ink inside the client area with a pixel to spare, at
// the desktop's scale (this test runs again at scale factors 1.5 and 2).
TEST_F(QtWindowTest, EveryTextsInkEndsInsideTheWindow) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Neither needs to be a real moment: the label takes any text, and only the width and the ink
    // of the digits matter here.
    std::vector<std::pair<TLabelId, std::string>> texts = {{TLabelId::Label1, "2000/00/00 00:00:00"},
                                                           {TLabelId::Label1, "2888/08/28 08:48:48"}};
    for (const char* ping : {"---", "No Ping", "Timeout", "Error", "4000ms", "888ms"})
        texts.emplace_back(TLabelId::Label3, ping);
    for (const TClockEntry& entry : ClockEntries()) {
        // A separator has no name or downtime to show.
        if (entry.IsSeparator()) continue;
        texts.emplace_back(TLabelId::Label2, std::string(entry.Name));
        texts.emplace_back(TLabelId::Label5, std::string(entry.Downtime));
    }
    for (const auto& [label, text] : texts) {
        SCOPED_TRACE(text);
        window.SetLabelText(label, text);
        // Drawn at the screen's scale, so the sizes and coordinates of this image are device
        // pixels.
        const QImage client = window.centralWidget()->grab().toImage();
        // The corner stands for the background, and any pixel that differs from it counts as ink.
        const QRgb background = client.pixel(0, 0);
        // Takes device pixels and leaves out the far ends: left 10 and width 2 look at columns 10
        // and 11.
        const auto inkIn = [&](int left, int top, int width, int height) {
            for (int y = top; y < top + height; ++y)
                for (int x = left; x < left + width; ++x)
                    if (client.pixel(x, y) != background) return true;
            return false;
        };
        const int w = client.width(), h = client.height();
        EXPECT_FALSE(inkIn(w - 1, 0, 1, h)) << "ink on the right edge";
        EXPECT_FALSE(inkIn(0, 0, 1, h)) << "ink on the left edge";
        EXPECT_FALSE(inkIn(0, h - 1, w, 1)) << "ink on the bottom edge";
        const QRect place = window.Label(label)->geometry();
        // Geometry is in logical pixels and must be scaled to the image: at a ratio of 1.5 a label
        // at x 96 starts in column 144.
        const qreal ratio = client.devicePixelRatio();
        // Looks from the label's left edge to the right edge of the image, over the label's own
        // height.
        const bool drawn = inkIn(qRound(place.x() * ratio), qRound(place.y() * ratio), w - qRound(place.x() * ratio),
                                 qRound(place.height() * ratio));
        // Without this check a label that drew nothing at all would pass the three edge checks.
        EXPECT_TRUE(drawn) << "nothing drawn at " << place.x() << "," << place.y();
    }
}

TEST_F(QtWindowTest, MenusHoldEveryItemInOrder) {
    QMenuBar* bar = window.menuBar();
    auto namesOf = [](const QMenu* menu) {
        std::vector<std::string> names;
        for (const QAction* action : menu->actions()) names.push_back(action->objectName().toStdString());
        return names;
    };
    const QList<QAction*> titles = bar->actions();
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(namesOf(titles[0]->menu()), (std::vector<std::string>{"Ping1", "N2", "Exit1"}));
    std::vector<std::string> shard;
    // Separators are kept, since they have item names too and their places in the menu are part of
    // the order.
    for (const TClockEntry& entry : ClockEntries()) shard.emplace_back(entry.MenuItem);
    EXPECT_EQ(namesOf(titles[1]->menu()), shard);
    EXPECT_EQ(namesOf(titles[2]->menu()),
              (std::vector<std::string>{"StayOnTop1", "Color1", "BackColor1", "Settimeforcaption1", "N4", "About1"}));
    // The item is in the menu's list of actions all the same, which is why the list above names
    // it.
    EXPECT_FALSE(window.Item("Settimeforcaption1")->isVisible());
    EXPECT_TRUE(window.Item("StayOnTop1")->isCheckable());
    EXPECT_FALSE(window.Item("StayOnTop1")->isChecked());
    for (const TClockEntry& entry : ClockEntries()) {
        if (entry.IsSeparator()) continue;
        EXPECT_EQ(window.Item(entry.MenuItem)->text(), Q(entry.Caption));
        // The settings folder is empty, so the entry checked here is the one a first start
        // chooses.
        EXPECT_EQ(window.Item(entry.MenuItem)->isChecked(), entry.MenuItem == "ALLJapan1") << entry.MenuItem;
    }
}

TEST_F(QtWindowTest, ChoosingAnEntryFromTheMenuChecksOnlyIt) {
    // Three choices in a row, so that a mark left behind by an earlier one would be counted below.
    window.Item("Europa1")->trigger();
    window.Item("ESTEDT")->trigger();
    window.Item("Legends1")->trigger();
    int checked = 0;
    for (const TClockEntry& entry : ClockEntries())
        if (!entry.IsSeparator() && window.Item(entry.MenuItem)->isChecked()) ++checked;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(window.Item("Legends1")->isChecked());
}

TEST_F(QtWindowTest, AClickOnACheckItemLeavesTheMarkTheWindowKeeps) {
    // An action that can be checked flips its own mark before its handlers run, so the mark read
    // afterwards shows what the window made of the click. The second click tells the kinds apart:
    // it takes StayOnTop1's mark off, but leaves Sonoma1's on.
    const struct {
        const char* item;
        int clicks;
        bool checked;
    } cases[] = {
        {"Settimeforcaption1", 1, false},  // the hidden item does nothing, whatever Qt toggles
        {"Settimeforcaption1", 2, false},
        {"StayOnTop1", 1, true},
        {"StayOnTop1", 2, false},
        {"Sonoma1", 1, true},
        {"Sonoma1", 2, true},  // the chosen entry chosen again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " clicked " + std::to_string(c.clicks) + " times");
        test::TTempFolder own;  // each window starts from no settings
        TQtMainWindow fresh(TestServices(own.Path()));
        for (int i = 0; i < c.clicks; ++i) fresh.Item(c.item)->trigger();
        EXPECT_EQ(fresh.Item(c.item)->isChecked(), c.checked);
    }
}

TEST_F(QtWindowTest, TheTimerShowsTheCheckedEntryWithinASecond) {
    window.Item("Europa1")->trigger();
    // No events have been processed since the click, so no tick can have come yet.
    EXPECT_EQ(window.Label(TLabelId::Label2)->text(), "Japan") << "the display follows at the next tick";
    // A tick comes each second; the half second beyond that is slack for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(window.Label(TLabelId::Label2)->text(), QString("Europa"), 1500);
    EXPECT_EQ(window.Label(TLabelId::Label5)->text(), "5:00 AM");
    // Code 8 is Europa, the same number that the settings file stores as SHARD=8.
    EXPECT_EQ(window.Label(TLabelId::Label1)->text(),
              QString::fromStdString(ComputeClock(JapanNow(), *FindEntryByCode(8)).DateTime));
}

TEST_F(QtWindowTest, StayOnTopTogglesOnTheSameNativeWindow) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // QWidget::setWindowFlags hides a widget and may give it a new native window. The same id and
    // the visibility checked at the end show that neither has happened.
    const WId before = window.winId();
    window.Item("StayOnTop1")->trigger();
    EXPECT_TRUE(window.Item("StayOnTop1")->isChecked());
    // Read from the native window's handle, where the hint has to arrive to have an effect.
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    window.Item("StayOnTop1")->trigger();
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.winId(), before);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(QtWindowTest, FontColorRunsTheColourDialogAndColoursNameAndTime) {
    // Queued before the click, because trigger() does not return until the dialog closes. The
    // timer fires inside the dialog's own loop and answers it; without it the test would hang.
    QTimer::singleShot(0, [&] {
        auto* dialog = window.findChild<QColorDialog*>("ColorDialog1");
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0, 0, 255));
        dialog->accept();
    });
    window.Item("Color1")->trigger();
    EXPECT_EQ(window.Label(TLabelId::Label1)->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(window.Label(TLabelId::Label2)->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The ping label must keep its colour, as the choice is for the name and the time only.
    EXPECT_NE(window.Label(TLabelId::Label3)->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(QtWindowTest, PingFromTheMenuShowsTheResultWithTheReasonAsATooltip) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Item("Ping1")->trigger();  // the fake resolves no name
    TTextLabel* label = window.Label(TLabelId::Label3);
    // The result comes from another thread, through the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == "Error"; }, 10000)) << label->text().toStdString();
    QWidget* client = window.centralWidget();
    // Labels let the mouse through, so a tooltip request over one arrives at the client area. The
    // event is therefore sent there, at a point two pixels inside the label.
    const QPoint onLabel = label->geometry().topLeft() + QPoint(2, 2);
    QHelpEvent help(QEvent::ToolTip, onLabel, client->mapToGlobal(onLabel));
    QApplication::sendEvent(client, &help);
    // No domain is set in the test's settings: the tooltip says where it goes.
    EXPECT_TRUE(
        QToolTip::text().startsWith("Unable to resolve yamato. Set the shards' domain: add the line "
                                    "PINGSUFFIX=.their.domain"))
        << QToolTip::text().toStdString();
    // The tooltip must also give the full path of the file in which the line belongs.
    EXPECT_TRUE(QToolTip::text().contains(Q(folder.File("zendrel.ini")))) << QToolTip::text().toStdString();
}

TEST_F(QtWindowTest, EveryLabelIsStaticTextNamedByWhatItShows) {
    for (const TLabelDescription& description : FormLabels) {
        SCOPED_TRACE(description.Name.data());
        TTextLabel* label = window.Label(description.Id);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        // Compared with the label's present text, whatever the clock has put there.
        EXPECT_EQ(accessible->text(QAccessible::Name), label->text());
        label->setText("2888/08/28 08:48:48");
        EXPECT_EQ(accessible->text(QAccessible::Name), "2888/08/28 08:48:48") << "read as it stands now";
        QAccessibleTextInterface* text = accessible->textInterface();
        ASSERT_NE(text, nullptr) << "screen readers read a label's text afresh through its text interface";
        EXPECT_EQ(text->text(0, text->characterCount()), "2888/08/28 08:48:48");
        // The date and the space take offsets 0 to 10, so the time begins at 11; an end of -1
        // means up to the end of the text.
        EXPECT_EQ(text->text(11, -1), "08:48:48");
        int start = -1, end = -1;
        // Offset 12 is the second digit of the hour, so the word around it is "08", from 11 up to
        // but not including 13.
        EXPECT_EQ(text->textAtOffset(12, QAccessible::WordBoundary, &start, &end), "08");
        EXPECT_EQ(std::pair(start, end), std::pair(11, 13));
        // The interface obtained earlier is asked again after a change to a shorter text, so an
        // answer it had kept would show.
        label->setText("No Ping");
        EXPECT_EQ(text->text(0, text->characterCount()), "No Ping");
    }
}

TEST_F(QtWindowTest, MenusReadAsMenusNamedByTheirTitlesAndItemsAreFocusable) {
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.menuBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::MenuBar);
    ASSERT_EQ(bar->childCount(), 3);
    const std::array<QString, 3> titles = {"File", "Shard", "Options"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* menu = bar->child(i);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
        EXPECT_EQ(menu->text(QAccessible::Name), titles[static_cast<std::size_t>(i)]);
        EXPECT_EQ(menu->parent(), bar);
        // Parent, child and index must agree, or a reader that walks the tree up and down would
        // lose its place.
        EXPECT_EQ(bar->indexOfChild(menu), i);
        EXPECT_TRUE(menu->state().focusable);
    }
    // The children follow the menu's own order: Ping, the separator, Exit.
    QAccessibleInterface* file = bar->child(0);
    QAccessibleInterface* ping = file->child(0);
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->role(), QAccessible::MenuItem);
    EXPECT_EQ(ping->text(QAccessible::Name), "Ping");
    EXPECT_EQ(ping->parent(), file);
    EXPECT_TRUE(ping->state().focusable);
    EXPECT_FALSE(ping->state().focused) << "the menu is closed";
    EXPECT_EQ(file->child(1)->role(), QAccessible::Separator);
    EXPECT_FALSE(file->child(1)->state().focusable);
    EXPECT_EQ(file->child(2)->text(QAccessible::Name), "Exit") << "without the mnemonic's ampersand";
    // The first item of the third menu, Options, is StayOnTop1.
    QAccessibleInterface* stayOnTop = bar->child(2)->child(0);
    EXPECT_TRUE(stayOnTop->state().checkable);
    EXPECT_EQ(stayOnTop->state().checked, window.Item("StayOnTop1")->isChecked());
}

TEST(QtWindowHints, TheDateTimesTooltipAndDescriptionAreTheCountdownWhenAsked) {
    test::TTempFolder folder;
    TLocalDateTime now{2026, 7, 1, 14, 48, 0};
    TFormServices services = TestServices(folder.Path());
    // Holds now by reference, so changing now later moves the window's clock. now is declared
    // before the window and outlives it.
    services.Now = [&] { return UtcAt(now); };
    TQtMainWindow window(std::move(services));
    window.Item("Atlantic1")->trigger();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const TTextLabel* label = window.Label(TLabelId::Label1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<TTextLabel*>(label));
    ASSERT_NE(accessible, nullptr);
    // 14:48 in Japan is 05:48 UTC and 01:48 at UTC−4, so 5:00 AM is 3 h 12 min away.
    EXPECT_EQ(accessible->text(QAccessible::Description),
              "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 3 h 12 min");
    // Two minutes later by the window's clock, with no tick awaited: the tooltip must say 3 h 10
    // min, which a text kept from before would not.
    now.Minute = 50;
    QWidget* client = window.centralWidget();
    const QPoint onLabel = label->geometry().topLeft() + QPoint(2, 2);
    QHelpEvent help(QEvent::ToolTip, onLabel, client->mapToGlobal(onLabel));
    QApplication::sendEvent(client, &help);
    EXPECT_EQ(QToolTip::text(), "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 3 h 10 min");
    EXPECT_TRUE(window.Label(TLabelId::Label2)->description().isEmpty()) << "only the date-time tells it";
}

TEST_F(QtWindowTest, AChoiceReachesTheFileWithoutAnExit) {
    // Offscreen no window system reports a place, so the place written is the one the window
    // started from; the real-X tests save a dragged place.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Item("Europa1")->trigger();
    const std::string file = folder.File("zendrel.ini");
    const auto saved = [&] {
        // Until the first save there is no file to read, so its absence only means that the wait
        // goes on.
        if (!std::filesystem::exists(file)) return false;
        const std::string text = test::ReadWholeFile(file);
        return text.find("SHARD=8\r\n") != std::string::npos;
    };
    // The save comes some time after the choice, while the event loop runs; no exit and no closing
    // of the window is needed.
    ASSERT_TRUE(QTest::qWaitFor(saved, 10000));
    EXPECT_NE(test::ReadWholeFile(file).find("FORMX=210\r\nFORMY=344\r\n"), std::string::npos);
}

// A stop signal handled outside the main loop leaves every loop after it to end at once, as the
// ending program wants; the tests go on, so the main loop runs once to clear that.
void ClearTheEndOfLoops() {
    // Queued before exec, so that the loop finds it as soon as it starts and returns.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST(QtStopSignals, CloseABoxShownOutsideTheMainLoop) {
    // As the box of a failed save at the end is, after the main loop has ended.
    TQuitOnSignals quitOnSignals;
    QMessageBox box(QMessageBox::Critical, "Zendrel", "Cannot save /folder/zendrel.ini");
    bool stillOpen = false;
    // Raised from a timer, so that it comes while the box's own loop is running.
    QTimer::singleShot(100, [] { std::raise(SIGTERM); });
    // Closes the box if the signal did not, so that a failure ends the test and does not hang it.
    // With the box as its context the timer dies with it, and never touches stillOpen after the
    // test has returned.
    QTimer::singleShot(5000, &box, [&] {
        stillOpen = true;
        box.done(0);
    });
    box.exec();
    EXPECT_FALSE(stillOpen) << "the box was still open 5 s after the signal";
    ClearTheEndOfLoops();
}

TEST(QtWindowStart, AnErrorAtStartIsShownOnceTheEventLoopRuns) {
    // There a stop signal or the session's end can close its box; shown by the window's making, it
    // held the program before any loop ran.
    test::TTempFolder folder;
    test::WriteWholeFile(folder.File("target.ini"), "SHARD=3\r\n");
    // A settings file that is a symbolic link gives the error at start that this test needs.
    ASSERT_EQ(symlink("target.ini", folder.File("zendrel.ini").c_str()), 0);
    QString shown;
    bool shownWhileMade = false;
    QTimer closer;
    // Looks again and again, because the moment at which the box opens is not known.
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Null when no window is modal or when the modal one is not a message box; then the next
        // round looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown = box->text();
        box->close();
    });
    closer.start();
    {
        TQtMainWindow window(TestServices(folder.Path()));
        // Read straight after the making. A box that ran its own loop in there would have let
        // closer fire and fill shown already.
        shownWhileMade = !shown.isEmpty();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    }
    EXPECT_FALSE(shownWhileMade);
    EXPECT_TRUE(shown.contains("symbolic link")) << shown.toStdString();
}

TEST_F(QtWindowTest, AfterAStopSignalErrorsGoToStandardErrorInsteadOfABox) {
    TQuitOnSignals quitOnSignals;
    // Connected before the lambda below. Slots run in the order of their connection, so once
    // endRequested is true the window has already been switched to standard error.
    QObject::connect(&quitOnSignals, &TQuitOnSignals::endRequested, &window,
                     &TQtMainWindow::ReportErrorsOnStandardError);
    bool endRequested = false;
    QObject::connect(&quitOnSignals, &TQuitOnSignals::endRequested, [&] { endRequested = true; });
    std::raise(SIGTERM);
    // The request comes through the event loop, so the raise alone is not enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return endRequested; }, 5000));

    // A box, if one came, is closed from inside its own loop, so a failure cannot hang the test.
    bool boxShown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    ::testing::internal::CaptureStderr();
    // Called directly, as any failure after the signal would; the text on standard error gets the
    // program's name in front.
    window.Form().ReportError("Cannot save /folder/zendrel.ini");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zendrel: Cannot save /folder/zendrel.ini\n");
    // With no box there was no loop to run the timer, so it is run here, while the boxShown it
    // refers to still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(boxShown);
    ClearTheEndOfLoops();
}

TEST(QtColors, PlainColoursRoundTripAndSystemColoursFollowThePalette) {
    // The three bytes of the last colour all differ, so a channel lost or swapped in one direction
    // only would show.
    for (const TColor color : {clBlack, clRed, clLime, TColor{0x00FF0000}, TColor{0x00123456}})
        EXPECT_EQ(FromQColor(ToQColor(color, QPalette())), color);
    // Each role gets a colour of its own that a stock palette would hardly hold, so a match can
    // only come from the palette passed in.
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::WindowText, QColor(4, 5, 6));
    EXPECT_EQ(ToQColor(clBtnFace, palette), QColor(1, 2, 3));
    EXPECT_EQ(ToQColor(clWindowText, palette), QColor(4, 5, 6));
}

}  // namespace
}  // namespace zendrel
