// The main window's behaviour, through a window without a toolkit.
#include "ui/Unit1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "clock/Catalogue.h"
#include "echo/DICMP.h"
#include "settings/SettingsFile.h"
#include "tests/settings/TempFolder.h"
#include "tests/ui/FakeFormView.h"
#include "tests/ui/UiTestSupport.h"

namespace zendrel {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;
using test::WriteWholeFile;

// A steady clock a second further at each reading: every run of the timer is a tick.
std::function<std::chrono::steady_clock::time_point()> ASecondPerReading() {
    // The closure holds its own count, so each window whose services are made here starts from
    // zero and reads 1 s, 2 s, 3 s and so on. A test can therefore run the timer twice without
    // touching the wall clock and still get two ticks.
    return [at = std::chrono::steady_clock::time_point{}]() mutable { return at += std::chrono::seconds(1); };
}

// Holds a window together with all that it leans on. The window is declared last and so destroyed
// first, while the view, the clock fields and the folder, which it reaches through references and
// closures, still exist. Keep that order when adding members.
class Form1Test : public ::testing::Test {
protected:
    // The wall clock is read through this, so a test that changes now, subsecond or clockFails
    // changes what a window already running reads next. The fields hold Japan's time and UtcAt
    // takes nine hours off: 17:20:09 becomes 08:20:09 UTC.
    TFormServices Services() {
        TFormServices services = TestServices(folder.Path());
        services.Now = [this] {
            if (clockFails) throw std::runtime_error("clock unreadable");
            return UtcAt(now) + subsecond;
        };
        services.Steady = ASecondPerReading();
        return services;
    }
    // Makes the window as the program does: components, then the create event, then the event
    // loop.
    TForm1& Create() {
        // The new window is built before the assignment destroys the one form may still hold, so
        // for a moment two windows share the view. A test that must have the old one gone first
        // calls form.reset() itself.
        form = std::make_unique<TForm1>(view, Services());
        view.Attach(*form);
        form->FormCreate();
        // An error met while starting is posted, not shown at once. Running the posted work here
        // is what puts its box into view.Errors by the time Create returns, and tests count on
        // that when they expect one error straight afterwards.
        view.RunPosted();
        return *form;
    }
    std::string SettingsFile() const { return folder.File("zendrel.ini"); }

    TTempFolder folder;
    TFakeFormView view;
    // Japan's local time, whichever entry is checked. The default falls in July, so zones with
    // summer time have it in force, and lies well clear of Japan's downtime at 8:00 AM.
    TLocalDateTime now{2004, 7, 1, 17, 20, 9};
    std::chrono::milliseconds subsecond{0};  // how far into the second the clock reads
    // Makes the next reading of the wall clock throw; set it back to false to let the clock
    // recover.
    bool clockFails = false;
    std::unique_ptr<TForm1> form;
};

// Gathers the marks of the clock entries alone, in the order of ClockEntries, so StayOnTop1 and
// the hidden item don't appear. Comparing the result with a list of one name proves both that this
// entry is checked and that no other is.
std::vector<std::string> CheckedEntries(const TFakeFormView& view) {
    std::vector<std::string> checked;
    for (const TClockEntry& entry : ClockEntries())
        if (!entry.IsSeparator() && view.Checked(entry.MenuItem)) checked.emplace_back(entry.MenuItem);
    return checked;
}

// Matches a whole line. The line break put in front lets the first line match like the others, and
// the one required behind keeps "SHARD=1" from being found in "SHARD=13". A last line without its
// line break, or a file with bare "\n", does not match.
bool HasLine(const std::string& file, const std::string& line) {
    return ("\r\n" + file).find("\r\n" + line + "\r\n") != std::string::npos;
}

// No timer has run here: the create event alone must show the frame. 17:20:09 in Japan is 08:20:09
// UTC and 04:20:09 in Atlantic, four hours behind UTC in July, which is 40 minutes before its 5:00
// AM downtime and hence red.
TEST_F(Form1Test, TheCreateEventShowsTheTrueTimeAtTheSavedEntry) {
    // The line ends in a bare "\n", unlike the lines the program writes, and must be read all the
    // same.
    WriteWholeFile(SettingsFile(), "SHARD=1\n");
    Create();
    EXPECT_EQ(view.Text[TLabelId::Label2], "Atlantic");
    EXPECT_EQ(view.Text[TLabelId::Label1], "2004/07/01 04:20:09");
    EXPECT_EQ(view.Text[TLabelId::Label5], "5:00 AM");
    EXPECT_EQ(view.Color[TLabelId::Label5], clRed);
    EXPECT_EQ(view.Text[TLabelId::Label3], "---") << "no Ping yet";
}

// The rows pair moments on both sides of a border. Japan's downtime is red at 07:59:59 and lime
// from 08:00:00. Europa falls back into the old year, Oceania runs ahead into the new one, and
// GMT/UTC lands on the leap day: 03:00 on 1 March less nine hours is 18:00 on 29 February. Zones
// have no downtime and show "---" in lime.
TEST_F(Form1Test, EachTickShowsTheCheckedEntryAtTheClockReading) {
    struct TickCase {
        const char* Item;
        TLocalDateTime Japan;
        const char* Name;
        const char* DateTime;
        const char* Downtime;
        TColor DowntimeColor;
    };
    const TickCase cases[] = {
        {"ALLJapan1", {2004, 7, 1, 7, 59, 59}, "Japan", "2004/07/01 07:59:59", "8:00 AM", clRed},
        {"ALLJapan1", {2004, 7, 1, 8, 0, 0}, "Japan", "2004/07/01 08:00:00", "8:00 AM", clLime},
        {"Atlantic1", {2004, 7, 1, 17, 20, 0}, "Atlantic", "2004/07/01 04:20:00", "5:00 AM", clRed},
        {"Atlantic1", {2004, 7, 1, 18, 0, 0}, "Atlantic", "2004/07/01 05:00:00", "5:00 AM", clLime},
        {"Europa1", {2005, 1, 1, 5, 10, 0}, "Europa", "2004/12/31 20:10:00", "5:00 AM", clLime},
        {"Oceania1", {2004, 12, 31, 23, 30, 0}, "Oceania", "2005/01/01 00:30:00", "7:00 AM", clLime},
        {"GMTUTC", {2004, 3, 1, 3, 0, 0}, "GMT/UTC", "2004/02/29 18:00:00", "---", clLime},
        {"ESTEDT", {2004, 7, 2, 12, 0, 0}, "EST/EDT", "2004/07/01 23:00:00", "---", clLime},
    };
    Create();
    // The wall clock jumps between rows, even backwards, from 2005/01/01 to 2004/12/31. Each run
    // is a tick all the same, because the steady clock has moved on by a second.
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.Item);
        ASSERT_TRUE(form->Click(c.Item));
        now = c.Japan;
        form->Timer1Timer();
        EXPECT_EQ(view.Text[TLabelId::Label2], c.Name);
        EXPECT_EQ(view.Text[TLabelId::Label1], c.DateTime);
        EXPECT_EQ(view.Text[TLabelId::Label5], c.Downtime);
        EXPECT_EQ(view.Color[TLabelId::Label5], c.DowntimeColor);
    }
}

TEST_F(Form1Test, TheTickTouchesOnlyWhatChanges) {
    Create();
    form->Timer1Timer();
    now.Second = 10;
    form->Timer1Timer();
    now.Second = 11;
    form->Timer1Timer();
    // Four frames but three writes: the create event writes 17:20:09, the first tick finds the
    // same text and writes nothing, and seconds 10 and 11 write once each.
    EXPECT_EQ(view.TextWrites[TLabelId::Label1], 3);
    EXPECT_EQ(view.TextWrites[TLabelId::Label2], 0) << "\"Japan\" was already shown";
    // The create event puts "8:00 AM" there, and none of the later ticks changes it.
    EXPECT_EQ(view.TextWrites[TLabelId::Label5], 1);
    EXPECT_EQ(view.ColorWrites[TLabelId::Label5], 0) << "lime was already shown";
}

// The list of marks is compared after every click, so an entry whose click left the previous mark
// standing would fail at once.
TEST_F(Form1Test, EveryShardMenuItemChoosesItsEntryAndChecksOnlyIt) {
    Create();
    for (const TClockEntry& entry : ClockEntries()) {
        if (entry.IsSeparator()) continue;
        ASSERT_TRUE(form->Click(entry.MenuItem)) << entry.MenuItem;
        EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{std::string(entry.MenuItem)});
    }
    // From a zone to a shard: the two groups share one choice, so the zone has to lose its mark
    // too.
    form->Click("ESTEDT");
    form->Click("Legends1");
    EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{"Legends1"});
}

TEST_F(Form1Test, AChosenEntryIsShownAndSavedUnderItsCode) {
    // Codes and names as the settings file and the name label have them.
    const struct {
        const char* Item;
        const char* Name;
        const char* Line;
    } cases[] = {
        {"ALLJapan1", "Japan", "SHARD=0"}, {"Atlantic1", "Atlantic", "SHARD=1"}, {"Europa1", "Europa", "SHARD=8"},
        {"Sonoma1", "Sonoma", "SHARD=18"}, {"JST", "JST", "SHARD=20"},           {"GMTUTC", "GMT/UTC", "SHARD=24"},
        {"PSTPDT", "PST/PDT", "SHARD=27"},
    };
    Create();
    form->Click("Legends1");  // so that choosing Japan is a change worth saving
    form->SaveTimerTimer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        // With the file gone, a line found afterwards can only come from this row's save, not from
        // an earlier one.
        std::filesystem::remove(SettingsFile());
        ASSERT_TRUE(form->Click(c.Item));
        // The name label follows a click only at the next tick, so the timer has to run before the
        // name is compared.
        form->Timer1Timer();
        EXPECT_EQ(view.Text[TLabelId::Label2], c.Name);
        // Stands for the save timer running out. The fake view does background jobs at once unless
        // Jobs says otherwise, so the file can be read on the next line.
        form->SaveTimerTimer();
        EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), c.Line)) << ReadWholeFile(SettingsFile());
    }
}

// Click must match an item's name exactly and return false for the rest: separators, submenus, a
// wrong case, a caption in place of a name, or a name without its final digit. None of them may
// throw, move a mark or start the save timer.
TEST_F(Form1Test, ItemsWithoutAHandlerDoNothing) {
    Create();
    form->Click("Europa1");
    // Choosing Europa has already started the save timer, so the count is compared with this value
    // and not with zero.
    const int restarts = view.SaveTimerRestarts;
    for (const char* item : {"N1", "N2", "N3", "N4", "Shard1", "File1", "europa1", "Europa", "", "StayOnTop"}) {
        EXPECT_FALSE(form->Click(item)) << item;
    }
    EXPECT_EQ(view.SaveTimerRestarts, restarts);
    EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{"Europa1"});
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(Form1Test, TheWindowsStateIsItsOwnWhateverTheMenuShows) {
    Create();
    form->Click("Legends1");
    form->Click("StayOnTop1");
    // A toolkit may toggle a mark itself, or lose them all: nothing is read back from the menu.
    view.CheckedItems = {"Sonoma1", "Settimeforcaption1"};
    // The menu now marks Sonoma1 and has lost StayOnTop1. The save must still write Legends, code
    // 13, and stay on top as 1, both from the window's own state.
    form->SaveTimerTimer();
    const std::string saved = ReadWholeFile(SettingsFile());
    EXPECT_TRUE(HasLine(saved, "SHARD=13")) << saved;
    EXPECT_TRUE(HasLine(saved, "STAYONTOP=1")) << saved;
    form->Timer1Timer();
    EXPECT_EQ(view.Text[TLabelId::Label2], "Legends");
    // rfind with position 0 can match at the very start only, so this asks whether the hint begins
    // with "Legends:".
    EXPECT_EQ(form->ClockHint().rfind("Legends:", 0), 0u) << form->ClockHint();

    // Each click shows the kept state again.
    form->Click("StayOnTop1");
    // The kept state was on, so this click turns it off. A window that read the lost mark back
    // from the menu would have turned it on instead.
    EXPECT_FALSE(view.Checked("StayOnTop1"));
    EXPECT_FALSE(view.StayOnTop);
    form->Click("Settimeforcaption1");
    // The mark was put there by the test and not by the window, whose own state for this item is
    // off; the click makes the menu show that again.
    EXPECT_FALSE(view.Checked("Settimeforcaption1")) << "the hidden item keeps its mark";
    // Legends is already the choice, yet the click must still take the stray mark off Sonoma1.
    form->Click("Legends1");
    EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{"Legends1"});
}

// Click marks the entry but leaves the labels to Timer1Timer, which is why the old name still
// stands between the two. Tests that look at a label after a click must run the timer first.
TEST_F(Form1Test, ASelectionShowsFromTheNextTickOnly) {
    Create();
    form->Timer1Timer();
    form->Click("Europa1");
    EXPECT_EQ(view.Text[TLabelId::Label2], "Japan");
    form->Timer1Timer();
    EXPECT_EQ(view.Text[TLabelId::Label2], "Europa");
}

// No timer runs between the changes of the clock, so the text has to be worked out at each call.
// 14:48 in Japan is 05:48 UTC and 01:48 in Atlantic, which leaves 3 h 12 min to 5:00 AM. A zone
// has no downtime and so no second line.
TEST_F(Form1Test, TheClockHintIsWorkedOutWhenAskedForTheCheckedEntryAndTheClockNow) {
    Create();
    form->Click("Atlantic1");
    now = {2026, 7, 1, 14, 48, 0};
    EXPECT_EQ(form->ClockHint(), "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 3 h 12 min");
    now.Minute = 49;
    EXPECT_EQ(form->ClockHint(), "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 3 h 11 min");
    form->Click("ESTEDT");
    EXPECT_EQ(form->ClockHint(), "EST/EDT: UTC\u22124, summer time");
    EXPECT_EQ(form->LabelHint(TLabelId::Label1), form->ClockHint()) << "the date-time's tooltip is the countdown";
}

// Drives both clocks by hand, unlike the other tests, where each steady reading is a second later.
// The second shown and the delay to the next run must come from a single reading, or a change of
// second between two readings could make them disagree.
TEST_F(Form1Test, EachTimerReadsTheClockOnceAndTicksOnlyAtANewSecond) {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point steadyNow{};
    // Counts the readings of the wall clock; timer() sets it back to zero, so each check sees one
    // run alone.
    int readings = 0;
    TFormServices services = Services();
    services.Now = [this, &readings] {
        ++readings;
        return UtcAt(now) + subsecond;
    };
    services.Steady = [&] { return steadyNow; };
    form = std::make_unique<TForm1>(view, std::move(services));
    // Sets the moment of the next run: the steady time, the second on the wall clock, and how far
    // into that second the wall clock is.
    const auto timer = [&](std::chrono::milliseconds steady, uint16_t second, std::chrono::milliseconds into) {
        steadyNow = std::chrono::steady_clock::time_point(steady);
        now.Second = second;
        subsecond = into;
        readings = 0;
    };

    // 300 ms into the second leaves 700 ms, and the margin of 2 ms puts the timer just past the
    // change: 702 ms.
    timer(0ms, 9, 300ms);
    form->FormCreate();
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(view.Text[TLabelId::Label1], "2004/07/01 17:20:09") << "the first frame shows the true time";
    EXPECT_EQ(view.TickDelays.back(), 702ms) << "just past the next change of second";
    form->Click("Arirang1");  // shown at the next tick, so a tick shows by the name

    // The timer came 1 ms before the change of second. The new name must not show yet, and the
    // delay is that 1 ms plus the margin, 3 ms.
    timer(699ms, 9, 999ms);
    form->Timer1Timer();
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(view.Text[TLabelId::Label2], "Japan") << "an early timer, in the same second, shows nothing";
    EXPECT_EQ(view.TickDelays.back(), 3ms);

    // 2 ms into the new second: the tick shows the name chosen earlier, and the next change is 998
    // ms away, with the margin 1000 ms.
    timer(703ms, 10, 2ms);
    form->Timer1Timer();
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(view.Text[TLabelId::Label2], "Arirang");
    EXPECT_EQ(view.Text[TLabelId::Label1], "2004/07/01 17:20:10") << "the second of the reading that ticked";
    EXPECT_EQ(view.TickDelays.back(), 1000ms);

    // The wall clock set back into the second shown: a second has passed all the same.
    timer(1703ms, 10, 500ms);
    form->Click("ALLJapan1");
    form->Timer1Timer();
    EXPECT_EQ(view.Text[TLabelId::Label2], "Japan");
    EXPECT_EQ(view.TickDelays.back(), 502ms);
    // One delay from the create event and one from each of the three runs, the early one included.
    EXPECT_EQ(view.TickDelays.size(), 4u) << "one restart of the one timer per run";
    EXPECT_TRUE(view.Errors.empty());
}

// A failed reading leaves nothing to work the next delay out from, so the timer is set for a plain
// 1000 ms. Without a restart on this path the clock would stop for good after one failure.
TEST_F(Form1Test, AClockThatCannotBeReadIsAskedAgainInASecond) {
    Create();
    clockFails = true;
    form->Timer1Timer();
    EXPECT_EQ(view.TickDelays.back(), std::chrono::milliseconds(1000));
    EXPECT_EQ(view.Errors.size(), 1u);
}

// Where an error goes depends on who ends the program. A quit request alone sends it to standard
// error, but one that follows the user's own Exit still gives a box. Boxes counts the box of the
// failed read at the start too, so 1 means that the failed save at the end added none.
TEST_F(Form1Test, ErrorsGoToABoxOrToStandardErrorAsTheEndStands) {
    const struct {
        const char* What;
        std::function<void(TForm1&)> Before;  // after the start's box
        std::size_t Boxes, Printed;
    } cases[] = {
        {"while the user is there", [](TForm1&) {}, 2, 0},
        {"after Exit", [](TForm1& f) { f.Exit1Click(), f.QuitRequested(); }, 2, 0},
        {"the system asks to quit", [](TForm1& f) { f.QuitRequested(); }, 1, 1},
        {"the system ends the program", [](TForm1& f) { f.EndRequested(); }, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        view = TFakeFormView();
        // A folder with something in it stands in the file's place, so both the read at the start
        // and the write at the end fail.
        std::filesystem::create_directories(SettingsFile() + "/keep");  // a folder where the file should be
        Create();
        ASSERT_EQ(view.Errors.size(), 1u) << "the file that cannot be read";
        // Gives the end something to save.
        form->Click("Europa1");
        c.Before(*form);
        form->FormDestroy();  // the file that cannot be written
        EXPECT_EQ(view.Errors.size(), c.Boxes);
        EXPECT_EQ(view.Printed.size(), c.Printed);
        for (const std::string& error : view.Printed) EXPECT_NE(error.find(SettingsFile()), std::string::npos);
        // The window goes before the next row replaces the view it refers to.
        form.reset();
    }
}

// The window is made without Create, because Create would run the posted box at once. Here the
// post stays waiting, and what it does is decided when it runs: after EndRequested it prints the
// error instead of opening a box.
TEST_F(Form1Test, AnErrorAtStartWaitsForTheEventLoopAndGoesToStandardErrorIfTheEndComesFirst) {
    std::filesystem::create_directories(SettingsFile() + "/keep");
    form = std::make_unique<TForm1>(view, Services());
    form->FormCreate();
    EXPECT_TRUE(view.Errors.empty()) << "no box before the event loop runs";
    ASSERT_EQ(view.Posted.size(), 1u);
    form->EndRequested();  // a stop signal, before the loop shows the box
    view.RunPosted();
    EXPECT_TRUE(view.Errors.empty());
    ASSERT_EQ(view.Printed.size(), 1u);
    EXPECT_NE(view.Printed[0].find(SettingsFile()), std::string::npos) << view.Printed[0];

    // A box posted by a window that has gone shows nothing.
    view = TFakeFormView();
    form = std::make_unique<TForm1>(view, Services());
    form->FormCreate();
    // The posted work is still in the view when its window is destroyed. It has to notice that and
    // do nothing, neither a box nor a printed line.
    form.reset();
    view.RunPosted();
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_TRUE(view.Printed.empty());
}

// SaveNow prints its failure, naming the line that didn't reach the file, and opens no box. That
// holds for this one save: the program goes on, and the same failure at FormDestroy is a box
// again.
TEST_F(Form1Test, TheSessionManagersSaveSaysItsFailureOnStandardErrorAndTheProgramCarriesOn) {
    std::filesystem::create_directories(SettingsFile() + "/keep");
    Create();
    view.Errors.clear();
    form->Click("Europa1");
    form->SaveNow();
    EXPECT_TRUE(view.Errors.empty());
    ASSERT_EQ(view.Printed.size(), 1u);
    EXPECT_NE(view.Printed[0].find("not saved: SHARD=8"), std::string::npos) << view.Printed[0];
    form->FormDestroy();
    EXPECT_EQ(view.Errors.size(), 1u) << "after the session's save, the user is there again";
}

// The order is: the save at the end fails, its box opens, and while it is open the end is
// requested and the obstacle goes. FormDestroy must then try once more, and that try writes
// SHARD=8. Had it failed as well, its error would be in view.Printed.
TEST_F(Form1Test, ABoxThatTheEndClosesIsFollowedByOneMoreTryOfTheSave) {
    std::filesystem::create_directories(SettingsFile() + "/keep");
    Create();
    view.Errors.clear();
    form->Click("Europa1");
    int tries = 0;
    // Runs while the box is open, so tries also counts the boxes.
    view.WhileErrorShown = [&] {
        ++tries;
        form->EndRequested();  // the session's end closes the box
        std::filesystem::remove_all(SettingsFile());
    };
    form->FormDestroy();
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(view.Printed.empty()) << "the second try worked";
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=8")) << ReadWholeFile(SettingsFile());
}

// SessionEnds saves at once, with the dialog still open, so SHARD=8 is written before the dialog
// returns. After it the window takes nothing more to the file: neither the colour the dialog
// returns nor the later choice of Legends may replace what was saved.
TEST_F(Form1Test, TheSessionsEndSavesOnceAndTheEndThenSavesNothingAgain) {
    Create();
    view.DialogAnswers = {clRed};
    view.WhileDialogOpen = [this] { form->SessionEnds(); };  // the session ends with a dialog open
    form->Click("Europa1");
    form->Color1Click();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=8")) << ReadWholeFile(SettingsFile());
    EXPECT_FALSE(HasLine(ReadWholeFile(SettingsFile()), "FONTCOLOR=255")) << "the dialog's answer is no user's";
    form->Click("Legends1");
    form->FormDestroy();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=8")) << ReadWholeFile(SettingsFile());
}

TEST_F(Form1Test, TheDateTimeAndThePingResultHaveTooltipsAndNoOtherLabel) {
    Create();
    form->Click("Atlantic1");
    now = {2026, 7, 1, 14, 48, 0};
    // Goes over every label so that the list TippedLabels and the answers of LabelHint can't drift
    // apart. Label3 is in the list but has an empty hint until a Ping has a result.
    for (const TLabelDescription& label : FormLabels) {
        SCOPED_TRACE(label.Name.data());
        const bool tipped =
            std::find(TForm1::TippedLabels.begin(), TForm1::TippedLabels.end(), label.Id) != TForm1::TippedLabels.end();
        EXPECT_EQ(tipped, label.Id == TLabelId::Label1 || label.Id == TLabelId::Label3);
        if (label.Id == TLabelId::Label1)
            EXPECT_EQ(form->LabelHint(label.Id), "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 3 h 12 min");
        else
            EXPECT_EQ(form->LabelHint(label.Id), "") << "no Ping yet, and the others have none";
    }
}

// The Label3 rows follow one sum: the last column less the width, but no further right than
// designed and no further left than 0. A width of 39 gives 135 - 39 = 96, the designed place; 40
// gives 95; 66 at the larger scale gives 203 - 66 = 137; 500 would be negative and becomes 0.
TEST(Form1Layout, OnlyThePingResultMovesLeftAndOnlyAsFarAsItsTextNeeds) {
    const struct {
        TLabelId Label;
        int32_t Designed, LastColumn, Width, Left;
        const char* Why;
    } cases[] = {
        {TLabelId::Label3, 96, 135, 20, 96, "fits: stays where designed"},
        {TLabelId::Label3, 96, 135, 39, 96, "ends on the last column but one: still fits"},
        {TLabelId::Label3, 96, 135, 40, 95, "one pixel too long: one pixel left"},
        {TLabelId::Label3, 96, 135, 44, 91, "Timeout: ends a pixel inside"},
        {TLabelId::Label3, 144, 203, 66, 137, "at 144 dpi, in the view's pixels"},
        {TLabelId::Label3, 96, 135, 500, 0, "longer than the window: from its left edge"},
        {TLabelId::Label1, 8, 135, 200, 8, "the date-time never moves"},
        {TLabelId::Label2, 8, 135, 200, 8, "nor the name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TForm1::LabelLeft(c.Label, c.Designed, c.LastColumn, c.Width), c.Left) << c.Why;
}

// The mark and the window's real state are two separate calls on the view, so both are checked
// after each click.
TEST_F(Form1Test, StayOnTopTogglesTheItemAndTheWindow) {
    Create();
    form->StayOnTop1Click();
    EXPECT_TRUE(view.Checked("StayOnTop1"));
    EXPECT_TRUE(view.StayOnTop);
    form->StayOnTop1Click();
    EXPECT_FALSE(view.Checked("StayOnTop1"));
    EXPECT_FALSE(view.StayOnTop);
}

// One dialog serves both commands and opens on the colour it last returned. It starts on black,
// then red; Cancel leaves red in place, so the background command opens on red too. Cancel in
// Color1Click keeps the text colour as it was.
TEST_F(Form1Test, FontColorColoursNameAndTimeAndTheDialogRemembersItsColour) {
    Create();
    view.DialogAnswers = {clRed, std::nullopt, TColor{0x00FF0000}};
    form->Color1Click();
    EXPECT_EQ(view.Color[TLabelId::Label1], clRed);
    EXPECT_EQ(view.Color[TLabelId::Label2], clRed);
    EXPECT_EQ(view.Color[TLabelId::Label3], clWindowText) << "the ping label takes it at the next start";
    EXPECT_EQ(view.Color[TLabelId::Label4], clLime);
    form->Color1Click();  // Cancel
    EXPECT_EQ(view.Color[TLabelId::Label1], clRed);
    form->BackColor1Click();
    EXPECT_EQ(view.WindowColor, TColor{0x00FF0000});
    EXPECT_EQ(view.DialogOpenedOn, (std::vector<TColor>{clBlack, clRed, clRed}));
}

// Cancel means something different here than for the text colour: it puts the window back to
// clBtnFace. The dialog's own colour is not reset by that.
TEST_F(Form1Test, BackColorCancelReturnsToButtonFace) {
    Create();
    view.DialogAnswers = {TColor{0x00FF0000}, std::nullopt};
    form->BackColor1Click();
    ASSERT_EQ(view.WindowColor, TColor{0x00FF0000});
    form->BackColor1Click();
    EXPECT_EQ(view.WindowColor, clBtnFace);
    EXPECT_EQ(view.DialogOpenedOn, (std::vector<TColor>{clBlack, TColor{0x00FF0000}}));
}

// An answer that comes because the program is ending is not the user's. This matters even without
// a colour, since a plain Cancel of BackColor1 would reset the background to clBtnFace.
TEST_F(Form1Test, AColourDialogClosedByTheProgramsEndChangesNothing) {
    const struct {
        const char* Item;
        std::optional<TColor> Answer;  // what the closed dialog returns
    } cases[] = {
        {"Color1", std::nullopt},
        {"Color1", clRed},
        {"BackColor1", std::nullopt},
        {"BackColor1", clRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Item) + (c.Answer ? " closed with a colour" : " closed without one"));
        view = TFakeFormView();
        // Both colours differ from the built-in ones and from what the dialog could set, so a
        // change of either would show: 65280 is lime for the text and 255 red for the background.
        WriteWholeFile(SettingsFile(), "FONTCOLOR=65280\r\nBACKCOLOR=255\r\n");
        Create();
        view.DialogAnswers = {c.Answer};
        view.WhileDialogOpen = [this] { form->EndRequested(); };
        form->Click(c.Item);
        EXPECT_EQ(view.WindowColor, clRed);
        EXPECT_EQ(view.Color[TLabelId::Label1], clLime);
        EXPECT_EQ(view.SaveTimerRestarts, 0);
        form->FormDestroy();
        // Compares the whole file. A save would have written the other keys as well, so the two
        // lines left as they were prove that the end saved nothing.
        EXPECT_EQ(ReadWholeFile(SettingsFile()), "FONTCOLOR=65280\r\nBACKCOLOR=255\r\n");
    }
}

// Exit1Click asks the view once to end the program. The hidden item's command runs without
// changing its mark or starting the save timer.
TEST_F(Form1Test, AboutExitAndTheHiddenItem) {
    Create();
    form->About1Click();
    EXPECT_NE(view.AboutTitle.find("Zendrel"), std::string::npos);
    EXPECT_NE(view.AboutText.find("2026"), std::string::npos);
    // The version macro is a string literal joined to its neighbours by the compiler, so the text
    // must hold the built version right after the name, followed by a comma.
    EXPECT_NE(view.AboutText.find("Zendrel " ZENDREL_VERSION ","), std::string::npos) << view.AboutText;
    form->Settimeforcaption1Click();
    EXPECT_FALSE(view.Checked("Settimeforcaption1")) << "the hidden item changes nothing";
    EXPECT_EQ(view.SaveTimerRestarts, 0);
    EXPECT_EQ(view.Terminated, 0);
    form->Exit1Click();
    EXPECT_EQ(view.Terminated, 1);
}

// The timer's handler catches what the clock throws and shows the exception's own text. The next
// run, with the clock readable again, works as usual and adds no error.
TEST_F(Form1Test, AnExceptionInTheTickIsShownAndTheClockCarriesOn) {
    Create();
    clockFails = true;
    form->Timer1Timer();
    ASSERT_EQ(view.Errors, std::vector<std::string>{"clock unreadable"});
    clockFails = false;
    form->Timer1Timer();
    EXPECT_EQ(view.Errors.size(), 1u);
    EXPECT_EQ(view.Text[TLabelId::Label1], "2004/07/01 17:20:09");
}

// Click returns true because the item has a handler, even though the command failed; the failure
// goes to view.Errors and does not leave Click.
TEST_F(Form1Test, MenuCommandsAndTheTimerKeepWorkingAfterAFailedCommand) {
    Create();
    view.DialogAnswers.clear();  // the fake dialog throws when it has no answer scripted
    EXPECT_TRUE(form->Click("Color1"));
    EXPECT_EQ(view.Errors.size(), 1u);
    form->Timer1Timer();
    EXPECT_EQ(view.Text[TLabelId::Label1], "2004/07/01 17:20:09");
}

}  // namespace
}  // namespace zendrel

namespace zendrel {
namespace {

// A settings file and the whole state it must lead to. The fields a row's file doesn't set are
// spelled out too, so that a key which disturbs another one is caught.
struct LoadCase {
    const char* What;
    const char* File;
    const char* CheckedEntry;
    bool StayOnTop;
    TColor FontColor, WindowColor;
    TPoint Position;
};

// The built-in state is Japan, no stay on top, the two system colours and the place 210, 344; a
// code without an entry or a value that can't be read falls back to it key by key. Black, 0, is a
// real choice and differs from the default clWindowText. "$" starts a hexadecimal number. At X =
// -500 only X is moved, to 0, while Y keeps its 100.
const LoadCase LoadCases[] = {
    {"a zone", "SHARD=25\r\n", "ESTEDT", false, clWindowText, clBtnFace, {210, 344}},
    {"code 19 has no entry", "SHARD=19\r\n", "ALLJapan1", false, clWindowText, clBtnFace, {210, 344}},
    {"code 99 has no entry", "SHARD=99\r\n", "ALLJapan1", false, clWindowText, clBtnFace, {210, 344}},
    {"a partial file keeps the rest", "SHARD=3", "Baja1", false, clWindowText, clBtnFace, {210, 344}},
    {"unreadable values keep the rest",
     "SHARD=x\nFONTCOLOR=red\nFORMX=12px\n",
     "ALLJapan1",
     false,
     clWindowText,
     clBtnFace,
     {210, 344}},
    {"stay on top", "STAYONTOP=1\r\n", "ALLJapan1", true, clWindowText, clBtnFace, {210, 344}},
    {"an explicit black", "FONTCOLOR=0\r\nBACKCOLOR=$FF0000\r\n", "ALLJapan1", false, clBlack, 0x00FF0000, {210, 344}},
    {"a full file",
     "SHARD=13\r\nSTAYONTOP=0\r\nFONTCOLOR=255\r\nBACKCOLOR=-16777201\r\nFORMX=400\r\nFORMY=20\r\n",
     "Legends1",
     false,
     clRed,
     clBtnFace,
     {400, 20}},
    {"a place off every screen is brought back",
     "FORMX=-500\r\nFORMY=100\r\n",
     "ALLJapan1",
     false,
     clWindowText,
     clBtnFace,
     {0, 100}},
};

TEST_F(Form1Test, SettingsApplyAtCreation) {
    now = {2004, 7, 1, 12, 0, 0};  // no entry in its red hour: the downtime label stays lime
    for (const LoadCase& c : LoadCases) {
        SCOPED_TRACE(c.What);
        WriteWholeFile(SettingsFile(), c.File);
        view = TFakeFormView();
        Create();
        EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{c.CheckedEntry});
        EXPECT_EQ(view.Checked("StayOnTop1"), c.StayOnTop);
        EXPECT_EQ(view.StayOnTop, c.StayOnTop);
        EXPECT_EQ(view.Color[TLabelId::Label1], c.FontColor);
        EXPECT_EQ(view.Color[TLabelId::Label2], c.FontColor);
        // At creation the ping label takes the text colour with the other two, whereas a change
        // through Color1Click leaves it until the next start.
        EXPECT_EQ(view.Color[TLabelId::Label3], c.FontColor);
        EXPECT_EQ(view.Color[TLabelId::Label4], clLime);
        EXPECT_EQ(view.Color[TLabelId::Label5], clLime);
        EXPECT_EQ(view.WindowColor, c.WindowColor);
        EXPECT_EQ(view.Position, c.Position);
        EXPECT_TRUE(view.Errors.empty());
    }
}

// Nothing was changed, yet the end writes the file because there is none. The two colours are
// system colours, clWindowText and clBtnFace, written as signed decimals. The hidden item and the
// ping suffix have no line here.
TEST_F(Form1Test, NoFileKeepsTheBuiltInStateAndExitWritesSixLines) {
    Create();
    EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{"ALLJapan1"});
    EXPECT_EQ(view.Position, (TPoint{210, 344}));
    form->FormDestroy();
    EXPECT_EQ(ReadWholeFile(SettingsFile()),
              "SHARD=0\r\nSTAYONTOP=0\r\nFONTCOLOR=-16777208\r\nBACKCOLOR=-16777201\r\nFORMX=210\r\nFORMY=344\r\n");
}

// Runs the window twice on one file: the first run makes the choices and ends, the second must
// start with them. The saved text is also compared in full, which fixes the order and the form of
// the lines.
TEST_F(Form1Test, TheUsersChoicesSurviveARestart) {
    Create();
    form->Click("Legends1");
    form->StayOnTop1Click();
    view.DialogAnswers = {clRed};
    form->Color1Click();
    form->WindowMoved({-300, 50}, true);  // dragged onto a second screen
    // The second screen lies left of the first, from X = -640 to 0, so X = -300 is a place that
    // can be seen.
    view.Screens.Screens.push_back({-640, 0, 640, 480});
    form->FormDestroy();
    EXPECT_EQ(ReadWholeFile(SettingsFile()),
              "SHARD=13\r\nSTAYONTOP=1\r\nFONTCOLOR=255\r\nBACKCOLOR=-16777201\r\nFORMX=-300\r\nFORMY=50\r\n");

    TFakeFormView next;
    // The new view needs the same screens. With the first one alone, the saved place would be off
    // every screen and be brought back on creation.
    next.Screens = view.Screens;
    view = next;
    Create();
    EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{"Legends1"});
    EXPECT_TRUE(view.StayOnTop);
    EXPECT_EQ(view.Color[TLabelId::Label3], clRed);
    EXPECT_EQ(view.Position, (TPoint{-300, 50}));
}

// SavedPlace is both place lines together, as they must follow each other in the file after the
// end.
struct UnknownPlaceCase {
    const char* What;
    const char* File;
    const char* SavedPlace;
};

// A window system that never tells the window its place (bare Wayland): the place goes back
// to the file exactly as it was read, even one the rescue would have moved.
const UnknownPlaceCase UnknownPlaceCases[] = {
    {"no file", "", "FORMX=210\r\nFORMY=344\r\n"},
    {"a place on screen", "FORMX=400\r\nFORMY=20\r\n", "FORMX=400\r\nFORMY=20\r\n"},
    {"a place off every screen", "FORMX=-5000\r\nFORMY=9000\r\n", "FORMX=-5000\r\nFORMY=9000\r\n"},
    {"an unreadable value keeps the built-in one", "FORMX=12px\r\nFORMY=77\r\n", "FORMX=210\r\nFORMY=77\r\n"},
};

// With PlaceKnown off, neither the rescue nor the view's own Position may reach the file. The
// position 1, 2 set below is there to show up in the file if the window asked the view for its
// place.
TEST_F(Form1Test, AnUnknownPlaceIsWrittenBackAsItWasRead) {
    for (const UnknownPlaceCase& c : UnknownPlaceCases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove(SettingsFile());
        if (*c.File) WriteWholeFile(SettingsFile(), c.File);
        view = TFakeFormView();
        view.PlaceKnown = false;
        Create();
        view.Position = {1, 2};     // what a toolkit may believe without being told
        form->Click("StayOnTop1");  // something new, so the exit saves
        form->FormDestroy();
        const std::string saved = ReadWholeFile(SettingsFile());
        EXPECT_NE(saved.find(c.SavedPlace), std::string::npos) << saved;
    }
}

// The key is read and marks the item, but a save writes the file anew without it, so the first
// save after reading drops the line.
TEST_F(Form1Test, TheHiddenItemIsReadButNeverWritten) {
    WriteWholeFile(SettingsFile(), "SETTIMEFORCAPTION=1\r\n");
    Create();
    EXPECT_TRUE(view.Checked("Settimeforcaption1"));
    form->Click("Baja1");
    form->FormDestroy();
    EXPECT_EQ(ReadWholeFile(SettingsFile()).find("SETTIMEFORCAPTION"), std::string::npos);
}

// Unlike the hidden item's key, this one has to survive a save. The text searched for also fixes
// its place, directly after FORMY.
TEST_F(Form1Test, APingSuffixIsReadAndKept) {
    WriteWholeFile(SettingsFile(), "PINGSUFFIX=.shards.example\r\n");
    Create();
    EXPECT_EQ(form->PingHostSuffix(), ".shards.example");
    form->Click("Baja1");
    form->FormDestroy();
    const std::string saved = ReadWholeFile(SettingsFile());
    EXPECT_NE(saved.find("\r\nFORMY=344\r\nPINGSUFFIX=.shards.example\r\n"), std::string::npos) << saved;
}

// A failed read must not keep the window from opening: it is told once, by a box that names the
// file, and the built-in choice and place apply.
TEST_F(Form1Test, AnUnreadableFileIsReportedAndTheBuiltInStateKept) {
    std::filesystem::create_directory(SettingsFile());  // a folder where the file should be
    WriteWholeFile(SettingsFile() + "/keep", "x");
    Create();
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find(SettingsFile()), std::string::npos) << view.Errors[0];
    EXPECT_EQ(CheckedEntries(view), std::vector<std::string>{"ALLJapan1"});
    EXPECT_EQ(view.Position, (TPoint{210, 344}));
}

// MakeReadOnly returns the reason when it can't take the right to write away, and the test is then
// skipped, since the save would work. The file is compared in full, so a save that cut it short
// before failing would be found.
TEST_F(Form1Test, AFailedSaveIsReportedAndLeavesTheOldFile) {
    const std::string old = "SHARD=5\r\n";
    WriteWholeFile(SettingsFile(), old);
    Create();
    form->Click("Europa1");
    if (const std::string why = folder.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;
    form->FormDestroy();
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find(SettingsFile()), std::string::npos) << view.Errors[0];
    EXPECT_EQ(ReadWholeFile(SettingsFile()), old);
}

// A save that fails must keep its change as unsaved. The end finds it so and writes it, without a
// new choice by the user and without a second error.
TEST_F(Form1Test, ASaveThatCannotHaveTheLockFailsAndIsDoneAgainAtExit) {
    WriteWholeFile(SettingsFile(), "SHARD=5\r\n");
    Create();
    form->Click("Europa1");
    {
        // Takes the same lock that a save needs, as a second copy of the program would. It is let
        // go at the end of this block, so the save at the end can have it.
        const TKeyListLock anotherCopy(SettingsFile(), SaveLockWait);
        form->SaveTimerTimer();
        ASSERT_EQ(view.Errors.size(), 1u);
        EXPECT_NE(view.Errors[0].find("Cannot save " + SettingsFile() + ": another program kept"), std::string::npos)
            << view.Errors[0];
        EXPECT_EQ(ReadWholeFile(SettingsFile()), "SHARD=5\r\n");
    }
    form->FormDestroy();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=8")) << ReadWholeFile(SettingsFile());
    EXPECT_EQ(view.Errors.size(), 1u);
}

// The save runs as a background job: the window's thread never waits for the disk or a lock, a
// change made while a save runs is saved after it, and only one save runs at a time.
TEST_F(Form1Test, TheSaveRunsOffTheWindowsThreadAndAChangeMeanwhileIsSavedNext) {
    WriteWholeFile(SettingsFile(), "SHARD=5\r\n");
    Create();
    // From here on a job waits in view.Held until FinishJobs runs it, which lets the test look at
    // the window while a save is on its way.
    view.Jobs = TFakeFormView::TJobs::Held;
    form->Click("Europa1");
    form->SaveTimerTimer();
    ASSERT_EQ(view.Held.size(), 1u);
    EXPECT_EQ(ReadWholeFile(SettingsFile()), "SHARD=5\r\n") << "written on the window's thread";
    form->StayOnTop1Click();
    const int restarts = view.SaveTimerRestarts;
    form->SaveTimerTimer();
    // The timer ran out with a job still on its way, so no second job may start; the change to
    // stay on top has to wait.
    EXPECT_EQ(view.Held.size(), 1u) << "a second save while the first runs";
    view.FinishJobs();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=8"));
    // The job writes the values as they were when it was started. The later click is therefore not
    // in the file yet, though it came before the job ran.
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "STAYONTOP=0"));
    // When the job is done the window finds the change made meanwhile and starts the save timer
    // again, which is how that change gets its own save.
    EXPECT_EQ(view.SaveTimerRestarts, restarts + 1) << "the change made meanwhile is not on its way";
    form->SaveTimerTimer();
    view.FinishJobs();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "STAYONTOP=1")) << ReadWholeFile(SettingsFile());
    EXPECT_TRUE(view.Errors.empty());
}

// Another program keeps the lock: the window's thread goes on at once, the failure is said once
// however often the save is tried again, and the try after the lock is free saves the change
// without another change.
TEST_F(Form1Test, ASaveWhileAnotherProgramKeepsTheLockIsSaidOnceAndRetriedUntilItWorks) {
    WriteWholeFile(SettingsFile(), "SHARD=5\r\n");
    Create();
    view.Jobs = TFakeFormView::TJobs::OnThreads;
    form->Click("Europa1");
    // Held by pointer so that the lock can be let go in the middle of the test.
    auto anotherCopy = std::make_unique<TKeyListLock>(SettingsFile(), SaveLockWait);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int restarts = view.SaveTimerRestarts;
        const auto start = std::chrono::steady_clock::now();
        // Must return at once: the wait for the lock belongs to the job's thread. The limit of 100
        // ms below leaves room for a slow machine but not for that wait.
        form->SaveTimerTimer();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
            << "the window's thread waited for the lock";
        view.FinishJobs();
        // A failed save starts the timer again by itself, so the change is retried without the
        // user doing anything.
        EXPECT_EQ(view.SaveTimerRestarts, restarts + 1) << "the failed save is not tried again";
    }
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find("another program kept " + SettingsFile() + ".lock locked"), std::string::npos)
        << view.Errors[0];
    EXPECT_EQ(ReadWholeFile(SettingsFile()), "SHARD=5\r\n");

    anotherCopy.reset();
    // No new choice was made since the failures; the change kept from them is what this run saves.
    form->SaveTimerTimer();
    view.FinishJobs();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=8")) << ReadWholeFile(SettingsFile());
    EXPECT_EQ(view.Errors.size(), 1u);
}

// The end waits well under a second for the settings, whether another program keeps the lock or
// the save in the background never ends, and then says what it could not save.
TEST_F(Form1Test, TheEndWaitsLessThanASecondAndSaysWhatItCouldNotSave) {
    const struct {
        const char* What;
        TFakeFormView::TJobs Jobs;
    } cases[] = {
        {"the lock kept by another program", TFakeFormView::TJobs::OnThreads},
        {"a save in the background that never ends", TFakeFormView::TJobs::Held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteWholeFile(SettingsFile(), "SHARD=5\r\n");
        view = TFakeFormView();
        Create();
        view.Jobs = c.Jobs;
        // Kept for the whole row, so no save can reach the file, the one at the end included.
        const TKeyListLock anotherCopy(SettingsFile(), SaveLockWait);
        form->Click("Europa1");
        form->StayOnTop1Click();
        form->SaveTimerTimer();
        const auto start = std::chrono::steady_clock::now();
        form->FormDestroy();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        ASSERT_EQ(view.Errors.size(), 1u);
        EXPECT_NE(view.Errors[0].find("Cannot save " + SettingsFile()), std::string::npos) << view.Errors[0];
        EXPECT_NE(view.Errors[0].find("not saved: SHARD=8, STAYONTOP=1"), std::string::npos) << view.Errors[0];
        EXPECT_EQ(ReadWholeFile(SettingsFile()), "SHARD=5\r\n");
        // Drops the held job without running it, since it stands for one that never ends.
        // FinishJobs then has only the job on a thread to wait for, and the window goes after
        // that.
        view.Held.clear();
        view.FinishJobs();
        form.reset();
    }
}

// Each row makes one change on a fresh window without a file. The change must start the timer
// exactly once and write nothing itself; the file appears when the timer runs out.
TEST_F(Form1Test, EachKindOfChangeIsSavedOnceTheSaveTimerRunsOut) {
    const struct {
        const char* What;
        // Gets the view as well, because the colour commands need an answer waiting in the dialog
        // before they are called.
        std::function<void(TForm1&, TFakeFormView&)> change;
        const char* Line;
    } cases[] = {
        {"a shard", [](TForm1& f, TFakeFormView&) { f.Click("Europa1"); }, "SHARD=8"},
        {"stay on top", [](TForm1& f, TFakeFormView&) { f.StayOnTop1Click(); }, "STAYONTOP=1"},
        {"the text colour",
         [](TForm1& f, TFakeFormView& v) {
             v.DialogAnswers.push_back(clRed);
             f.Color1Click();
         },
         "FONTCOLOR=255"},
        {"the background",
         [](TForm1& f, TFakeFormView& v) {
             v.DialogAnswers.push_back(clLime);
             f.BackColor1Click();
         },
         "BACKCOLOR=65280"},
        {"the window's place",
         [](TForm1& f, TFakeFormView& v) {
             (void)v;
             f.WindowMoved({300, 120}, true);
         },
         "FORMX=300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove(SettingsFile());
        view = TFakeFormView();
        Create();
        c.change(*form, view);
        EXPECT_EQ(view.SaveTimerRestarts, 1);
        EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "written before the timer ran out";
        form->SaveTimerTimer();
        ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
        EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), c.Line)) << ReadWholeFile(SettingsFile());
        EXPECT_TRUE(view.Errors.empty());
    }
}

// Four moves and two choices start the timer six times, but it runs out once, so the file gets the
// last place, 280, and the last choice, Oceania with code 15, in one save.
TEST_F(Form1Test, ABurstOfChangesIsOneSaveAndNothingChangedIsNoSave) {
    WriteWholeFile(SettingsFile(), "SHARD=5\r\n");
    Create();
    for (const int x : {220, 240, 260, 280}) {
        form->WindowMoved({x, 344}, true);
    }
    form->Click("Europa1");
    form->Click("Oceania1");
    EXPECT_EQ(view.SaveTimerRestarts, 6) << "every change starts the timer afresh";
    EXPECT_EQ(ReadWholeFile(SettingsFile()), "SHARD=5\r\n");
    form->SaveTimerTimer();
    const std::string saved = ReadWholeFile(SettingsFile());
    EXPECT_TRUE(HasLine(saved, "FORMX=280")) << saved;
    EXPECT_TRUE(HasLine(saved, "SHARD=15")) << saved;

    // A change undone, or none at all, leaves the file alone.
    WriteWholeFile(SettingsFile(), "untouched");
    // The place is the one already saved, and the two clicks below cancel each other. A save in
    // either case would replace the word in the file.
    form->WindowMoved({280, 344}, true);
    form->SaveTimerTimer();
    form->StayOnTop1Click();
    form->StayOnTop1Click();
    form->SaveTimerTimer();
    EXPECT_EQ(ReadWholeFile(SettingsFile()), "untouched");
}

// The window remembers that it has told of a failure. Repeats stay quiet, a save that works clears
// this so that the next failure counts as new, and the save at the end tells of its failure
// regardless.
TEST_F(Form1Test, AFailingSaveIsReportedOnceUntilASaveWorks) {
    // The file's folder is a plain file: no save can work, even for root.
    const std::string blocker = folder.File("sub");
    // Puts an empty file where the folder should be. It uses remove_all because by the second call
    // the name is a folder with the settings file in it.
    const auto block = [&] {
        std::filesystem::remove_all(blocker);
        WriteWholeFile(blocker, "");
    };
    block();
    TFormServices services = Services();
    services.SettingsPath = blocker + "/zendrel.ini";
    form = std::make_unique<TForm1>(view, services);
    form->FormCreate();
    // Moves the window by 10 pixels each time, so that there is something new to save at every
    // call; without a change the timer would save nothing and no failure could occur.
    const auto changeAndSave = [&] {
        view.Position.X += 10;
        form->WindowMoved(view.Position, true);
        form->SaveTimerTimer();
    };

    changeAndSave();
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find(blocker), std::string::npos) << view.Errors[0];
    changeAndSave();
    changeAndSave();
    EXPECT_EQ(view.Errors.size(), 1u) << "the same failure again is not shown again";

    std::filesystem::remove(blocker);
    changeAndSave();
    EXPECT_EQ(view.Errors.size(), 1u);
    // The folder did not exist before this save either, so the save has to create it.
    EXPECT_TRUE(std::filesystem::exists(blocker + "/zendrel.ini"));

    block();
    changeAndSave();
    EXPECT_EQ(view.Errors.size(), 2u) << "a failure after a save that worked is shown";
    form->FormDestroy();
    EXPECT_EQ(view.Errors.size(), 3u) << "the save at exit always reports its failure";
}

// The window is 136 by 63 pixels. At 1100, 700 it ends at 1236 and 763, inside 1280 by 800. On a
// screen of 800 by 600 it is pulled to 800 - 136 = 664 and 600 - 63 = 537. When only the right
// monitor is left, X becomes its left edge, 1280, and Y is 740 - 63 = 677.
TEST_F(Form1Test, WhenTheScreensChangeAnUnreachablePlaceIsRescuedAndSaved) {
    const struct {
        const char* What;
        TScreenLayout screens;
        TPoint expected;
    } cases[] = {
        {"the place still shows", {{{0, 0, 1280, 800}}, {0, 0, 1280, 800}, 136, 63, 15}, {1100, 700}},
        {"the screen shrank under it", {{{0, 0, 800, 600}}, {0, 0, 800, 600}, 136, 63, 15}, {664, 537}},
        {"its monitor went", {{{1280, 0, 1024, 768}}, {1280, 0, 1024, 740}, 136, 63, 15}, {1280, 677}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove(SettingsFile());
        view = TFakeFormView();
        view.Screens = {{{0, 0, 1280, 800}, {1280, 0, 1024, 768}}, {0, 0, 1280, 800}, 136, 63, 15};
        WriteWholeFile(SettingsFile(), "FORMX=1100\r\nFORMY=700\r\n");
        Create();
        ASSERT_EQ(view.Position, (TPoint{1100, 700}));
        view.Screens = c.screens;
        form->ScreensChanged();
        EXPECT_EQ(view.Position, c.expected);
        // Only a rescue that moved the window is a change worth saving; otherwise the timer must
        // not start and the file keeps the lines it had.
        const bool moved = !(c.expected == TPoint{1100, 700});
        EXPECT_EQ(view.SaveTimerRestarts, moved ? 1 : 0);
        form->SaveTimerTimer();
        const std::string saved = ReadWholeFile(SettingsFile());
        EXPECT_TRUE(HasLine(saved, "FORMX=" + std::to_string(c.expected.X))) << saved;
        EXPECT_TRUE(HasLine(saved, "FORMY=" + std::to_string(c.expected.Y))) << saved;
    }
    // A window system that never tells the place: nothing to rescue, nothing moved.
    view = TFakeFormView();
    view.PlaceKnown = false;
    WriteWholeFile(SettingsFile(), "FORMX=5000\r\nFORMY=5000\r\n");
    Create();
    view.Position = {5000, 5000};
    // Creation has already put the window on its saved place; clearing the list leaves only what
    // ScreensChanged does.
    view.Moves.clear();
    form->ScreensChanged();
    EXPECT_TRUE(view.Moves.empty());
}

// Reports of a window system whose toolkit misses the saved pixel by one (Qt at a 1.5 scale puts
// 211 at 212), and where the window manager places the window only as it maps it.
TEST_F(Form1Test, TheWindowIsPutAgainOnItsPlaceOnceItIsPlacedUntilItStandsThere) {
    // What the window system says in one report: where the window stands and whether the window
    // manager has placed it yet.
    struct TReport {
        TPoint Place;
        bool Placed;
    };
    const TPoint saved{211, 345}, missed{212, 345};
    const struct {
        const char* What;
        std::vector<TReport> Reports;
        // The moves the window must answer the reports with; Kept is the place that the file must
        // hold after the end.
        std::vector<TPoint> Corrections;
        TPoint Kept;
    } cases[] = {
        {"put right once placed", {{missed, true}, {saved, true}}, {saved}, saved},
        {"readings before the window manager places it spend no try",
         {{missed, false}, {missed, false}, {missed, false}, {missed, false}, {missed, true}, {saved, true}},
         {saved},
         saved},
        {"a reading of the place before it is placed is no arrival",
         {{saved, false}, {missed, true}, {saved, true}},
         {saved},
         saved},
        {"put back when the toolkit moves it again",
         {{missed, true}, {saved, true}, {missed, true}, {saved, true}},
         {saved},
         saved},
        {"a window manager that will not have it: three tries, then its place stands",
         {{missed, true}, {missed, true}, {missed, true}, {missed, true}, {missed, true}},
         {saved, saved, saved},
         missed},
        {"a drag once it stands there is never undone", {{saved, true}, {{311, 445}, true}}, {}, {311, 445}},
    };
    // A report counts once Placed is true. Until the window has stood on 211, 345, a miss such as
    // 212 is answered by a move back, at most three times, and then the reported place is accepted
    // and saved. After it has stood there, a move to 311, 445 is the user's and is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        view = TFakeFormView();
        view.PlaceKnown = false;  // the reports below are all it says
        WriteWholeFile(SettingsFile(), "FORMX=211\r\nFORMY=345\r\n");
        Create();
        // Creation moves the window twice, first to the designed place and then to the one from
        // the file.
        ASSERT_EQ(view.Moves, std::vector<TPoint>({{FormLeft, FormTop}, saved}));
        view.Moves.clear();
        for (const TReport& report : c.Reports) form->WindowMoved(report.Place, report.Placed);
        EXPECT_EQ(view.Moves, c.Corrections);
        form->Click("StayOnTop1");  // something new, so the exit saves
        form->FormDestroy();
        const std::string file = ReadWholeFile(SettingsFile());
        EXPECT_TRUE(HasLine(file, "FORMX=" + std::to_string(c.Kept.X))) << file;
        EXPECT_TRUE(HasLine(file, "FORMY=" + std::to_string(c.Kept.Y))) << file;
        form.reset();
    }
}

// A save puts only what its own window has changed over the file as it now stands. A copy with
// nothing new must therefore not write back the values it read at its start.
TEST_F(Form1Test, TwoCopiesOnOneFileLoseNeitherOnesChoices) {
    TFakeFormView viewB;
    WriteWholeFile(SettingsFile(), "SHARD=0\r\nFONTCOLOR=-16777208\r\nFORMX=210\r\nFORMY=344\r\n");
    Create();
    // A second window in the same process, with its own view but the same settings path and the
    // same clock fields.
    TForm1 copyB(viewB, Services());
    copyB.FormCreate();

    // A chooses Baja and ends; B, with nothing new, ends after it and keeps A's choice.
    form->Click("Baja1");
    form->SaveTimerTimer();
    form->FormDestroy();
    // B still has SHARD=0 from its start, but did not choose it, so A's 3 must stay.
    copyB.FormDestroy();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=3")) << ReadWholeFile(SettingsFile());

    // B's own change goes over A's file without taking A's choice back.
    viewB.DialogAnswers = {clRed};
    copyB.Color1Click();
    copyB.SaveTimerTimer();
    std::string saved = ReadWholeFile(SettingsFile());
    EXPECT_TRUE(HasLine(saved, "SHARD=3")) << saved;
    EXPECT_TRUE(HasLine(saved, "FONTCOLOR=255")) << saved;

    // Changes of the same value: the later one wins, whichever copy made it.
    Create();
    // A was made anew from the file and B has run since the beginning. Both now change SHARD; B
    // saves last, and A's end has nothing new, so 13 stands.
    form->Click("Europa1");
    form->SaveTimerTimer();
    copyB.Click("Legends1");
    copyB.SaveTimerTimer();
    form->FormDestroy();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=13")) << ReadWholeFile(SettingsFile());
    // The same window takes a new choice after FormDestroy, and a second FormDestroy saves it.
    // Being the latest change, 15 replaces B's 13, while B's colour stays.
    form->Click("Oceania1");
    form->FormDestroy();
    saved = ReadWholeFile(SettingsFile());
    EXPECT_TRUE(HasLine(saved, "SHARD=15")) << saved;
    EXPECT_TRUE(HasLine(saved, "FONTCOLOR=255")) << saved;

    // With no file at all, the exit creates it even with nothing new.
    std::filesystem::remove(SettingsFile());
    // B has nothing unsaved, but the file has gone, so it writes its full state, with its own 13
    // and not the 15 that A wrote last.
    copyB.FormDestroy();
    EXPECT_TRUE(HasLine(ReadWholeFile(SettingsFile()), "SHARD=13")) << "missing file not created";
}

TEST_F(Form1Test, APingSuffixLongerThanADomainNameIsRefusedWithItsReason) {
    // The length told is what is counted: bytes, two for each "é".
    std::string accented = ".";
    // 130 letters of two bytes and the dot make 261 bytes but only 131 characters. A check that
    // counted characters would let this one through.
    for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
    const struct {
        std::string Suffix, Told;
    } cases[] = {{"." + std::string(253, 'a'), "is 254 bytes long"}, {accented, "is 261 bytes long"}};
    for (const auto& tooLong : cases) {
        view = TFakeFormView();
        WriteWholeFile(SettingsFile(), "SHARD=3\r\nPINGSUFFIX=" + tooLong.Suffix + "\r\n");
        Create();
        // A suffix that is too long is dropped whole, not cut to length, and the other keys of the
        // file are applied.
        EXPECT_EQ(form->PingHostSuffix(), "");
        EXPECT_TRUE(view.Checked("Baja1")) << "the other keys still apply";
        ASSERT_EQ(view.Errors.size(), 1u);
        EXPECT_NE(view.Errors[0].find("PINGSUFFIX="), std::string::npos) << view.Errors[0];
        EXPECT_NE(view.Errors[0].find(tooLong.Told), std::string::npos) << view.Errors[0];
        EXPECT_NE(view.Errors[0].find("at most 253 bytes"), std::string::npos) << view.Errors[0];
        EXPECT_NE(view.Errors[0].find(SettingsFile()), std::string::npos) << view.Errors[0];
    }

    view = TFakeFormView();
    // With its dot this is exactly 253 bytes, the longest suffix accepted.
    const std::string longest = "." + std::string(252, 'a');
    WriteWholeFile(SettingsFile(), "PINGSUFFIX=" + longest + "\r\n");
    Create();
    EXPECT_EQ(form->PingHostSuffix(), longest);
    EXPECT_TRUE(view.Errors.empty());
}

// The exception leaves the constructor, so there is no window and no end that could save. The
// missing file shows that the constructor itself writes none before it fails.
TEST(Form1Creation, AFailingEchoComponentAbortsTheWindowWithoutWritingSettings) {
    TTempFolder folder;
    TFakeFormView view;
    TFormServices services = TestServices(folder.Path());
    services.CreateEcho = []() -> std::unique_ptr<TDICMP> { throw TDICMPException("Unable to get ping handle"); };
    EXPECT_THROW(TForm1(view, services), TDICMPException);
    EXPECT_FALSE(std::filesystem::exists(folder.File("zendrel.ini")));
}

}  // namespace
}  // namespace zendrel

namespace zendrel {
namespace {

// Holds a window whose echo runs on a scripted state. The test and the window share that state, so
// the test sets the answers in it and reads back what was looked up and sent. The wall clock is
// not replaced here, so no test of this class may expect a certain time.
class PingTest : public ::testing::Test {
protected:
    // Without settings the folder is left as it is. The state echo points to is handed over here,
    // so a test that wants a new one has to set it before this call.
    TForm1& Create(const char* settings = nullptr) {
        if (settings) test::WriteWholeFile(folder.File("zendrel.ini"), settings);
        TFormServices services = TestServices(folder.Path(), echo);
        services.Steady = ASecondPerReading();
        form = std::make_unique<TForm1>(view, std::move(services));
        form->FormCreate();
        return *form;
    }
    void Resolves(const std::string& name, const char* official = "shard.example") {
        // The address is in network byte order as a little-endian machine reads it: the bytes 7F
        // 00 00 01 in memory are 127.0.0.1. A name not entered here can't be resolved.
        echo->Hosts[name] = {official, 0x0100007F};
    }

    test::TTempFolder folder;
    TFakeFormView view;
    std::shared_ptr<test::TFakeIcmpState> echo = std::make_shared<test::TFakeIcmpState>();
    std::unique_ptr<TForm1> form;
};

// The choice is read at the click, before any tick. With no server to ask, the answer must come
// without a lookup or an echo.
TEST_F(PingTest, AZoneHasNoServer) {
    Create();
    form->Click("GMTUTC");
    form->Ping1Click();
    EXPECT_EQ(view.Text[TLabelId::Label3], "No Ping");
    EXPECT_TRUE(echo->Sent.empty());
    EXPECT_TRUE(echo->Lookups.empty());
}

// The host is the shard's ping label followed by the suffix, "europe" and ".shards.example". The
// tooltip names the host the lookup gave back, eu1, and not the one asked for.
TEST_F(PingTest, AReplyShowsItsRoundTripToTheCheckedShardsServer) {
    Create("PINGSUFFIX=.shards.example\r\n");
    Resolves("europe.shards.example", "eu1.shards.example");
    echo->ReplyRoundTrip = 123;
    form->Click("Europa1");
    ASSERT_TRUE(form->Click("Ping1"));
    EXPECT_EQ(view.Text[TLabelId::Label3], "123ms");
    EXPECT_EQ(form->LabelHint(TLabelId::Label3), "eu1.shards.example (127.0.0.1)");
    ASSERT_EQ(echo->Sent.size(), 1u);
    EXPECT_EQ(echo->Sent[0].Ttl, 200);
    EXPECT_EQ(echo->Sent[0].Timeout, 4000u);
    EXPECT_EQ(echo->Sent[0].Data.size(), 56u);
    EXPECT_EQ(echo->Sent[0].Flags, 0);
}

// The address found by the first Ping is kept for the second: one lookup, two echoes.
TEST_F(PingTest, WithoutASuffixTheHostIsThePingLabelAndItIsLookedUpOnce) {
    Create();
    Resolves("yamato");
    form->Ping1Click();
    form->Ping1Click();
    EXPECT_EQ(echo->Lookups["yamato"], 1);
    EXPECT_EQ(echo->Sent.size(), 2u);
    EXPECT_EQ(view.Text[TLabelId::Label3], "12ms");
}

// The label has two words for a failure: "Timeout" for the status IcmpRequestTimedOut and "Error"
// for the others, while the tooltip gives the host and the reason. If the echo was refused with a
// text of its own, that text is the reason, or follows "Request timed out" in brackets when the
// refusal carries that status.
TEST_F(PingTest, FailuresShowWhatWentWrong) {
    struct FailureCase {
        const char* What;
        bool resolves;
        uint32_t status;
        uint32_t replies;
        const char* refusal;
        const char* text;
        const char* hint;
        // The status that goes with a refusal; it has a default so that only the row of the
        // stalled process has to give one.
        uint32_t refusalStatus = IcmpGeneralFailure;
    };
    const FailureCase cases[] = {
        {"a lost echo", true, IcmpRequestTimedOut, 0, "", "Timeout", "yamato: Request timed out"},
        {"an unreachable host", true, IcmpDestHostUnreachable, 1, "", "Error", "yamato: Destination host unreachable"},
        {"a general failure", true, IcmpGeneralFailure, 0, "", "Error", "yamato: General failure"},
        {"no right to send ICMP", true, IcmpSuccess, 1, "no permission to send ICMP; allow the group", "Error",
         "yamato: no permission to send ICMP; allow the group"},
        {"a stalled echo process", true, IcmpSuccess, 1, "the echo process (PID 7) is stopped", "Timeout",
         "yamato: Request timed out (the echo process (PID 7) is stopped)", IcmpRequestTimedOut},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new state for each row, filled before Create hands it to the new window, so no lookup
        // or echo of an earlier row remains in it.
        echo = std::make_shared<test::TFakeIcmpState>();
        if (c.resolves) Resolves("yamato");
        echo->ReplyStatus = c.status;
        echo->ReplyCount = c.replies;
        echo->EchoRefusal = c.refusal;
        echo->RefusalStatus = c.refusalStatus;
        view = TFakeFormView();
        Create();
        form->Ping1Click();
        EXPECT_EQ(view.Text[TLabelId::Label3], c.text);
        EXPECT_EQ(form->LabelHint(TLabelId::Label3), c.hint);
    }
}

// No host is entered in the fake, so each lookup fails. The advice about the settings file is
// given only where no suffix is set; with one, the full host in the message already shows it.
TEST_F(PingTest, AnUnresolvedServerWithoutADomainSaysWhereToSetIt) {
    struct LookupCase {
        const char* What;
        const char* Settings;
        std::string Hint;  // the whole tooltip
    };
    const LookupCase cases[] = {
        {"no domain set", "SHARD=0\r\n",
         "Unable to resolve yamato. Set the shards' domain: add the line PINGSUFFIX=.their.domain (with its leading "
         "dot) to " +
             folder.File("zendrel.ini") + ", then start Zendrel again"},
        {"a domain set, which the user sees in the host", "PINGSUFFIX=.shards.example\r\n",
         "Unable to resolve yamato.shards.example"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.What);
        view = TFakeFormView();
        Create(c.Settings);
        form->Ping1Click();
        EXPECT_EQ(view.Text[TLabelId::Label3], "Error");
        EXPECT_EQ(form->LabelHint(TLabelId::Label3), c.Hint);
        EXPECT_TRUE(echo->Sent.empty());
    }
}

// A Ping's result is announced at each click, even when the text is the same. A new entry is
// announced at the first tick that shows its name, and the tick after it adds nothing. That is why
// "No Ping" comes before "GMT/UTC": the Ping was clicked before the tick.
TEST_F(PingTest, EveryResultAndANewEntryIsAnnouncedOnceAndTheTickNever) {
    using TAnnouncement = std::pair<TLabelId, std::string>;
    Create();
    Resolves("yamato");
    // Leaves out whatever was announced while the window started.
    view.Announced.clear();
    form->Ping1Click();
    form->Ping1Click();  // the same result again is news all the same
    form->Timer1Timer();
    form->Click("Europa1");
    form->Timer1Timer();
    form->Timer1Timer();
    form->Click("GMTUTC");
    form->Ping1Click();
    form->Timer1Timer();
    const std::vector<TAnnouncement> expected = {
        {TLabelId::Label3, "12ms"},    {TLabelId::Label3, "12ms"},    {TLabelId::Label2, "Europa"},
        {TLabelId::Label3, "No Ping"}, {TLabelId::Label2, "GMT/UTC"},
    };
    EXPECT_EQ(view.Announced, expected);
}

// Unlike an address that was found, a failure is not kept: two Pings make two lookups, so a name
// that starts to resolve works without a restart.
TEST_F(PingTest, AFailedLookupIsTriedAgainAtEveryPing) {
    Create();
    form->Ping1Click();
    form->Ping1Click();
    EXPECT_EQ(echo->Lookups["yamato"], 2);
    EXPECT_TRUE(echo->Sent.empty());
}

// While a job is held, further Pings are dropped and not queued. This holds for a zone too, which
// would otherwise show "No Ping" at once over the result still to come.
TEST_F(PingTest, APingInFlightIgnoresAnotherAndItsResultComesBackThroughThePost) {
    Create();
    Resolves("yamato");
    form->Ping1Click();
    ASSERT_EQ(view.Text[TLabelId::Label3], "12ms");

    view.Jobs = TFakeFormView::TJobs::Held;
    echo->ReplyRoundTrip = 30;
    form->Ping1Click();
    form->Ping1Click();
    EXPECT_EQ(view.Held.size(), 1u) << "a second Ping while one is in flight";
    form->Timer1Timer();
    form->Click("GMTUTC");
    form->Ping1Click();
    EXPECT_NE(view.Text[TLabelId::Label1], "2000/00/00 00:00:00") << "the clock ticks";
    EXPECT_EQ(view.Text[TLabelId::Label3], "12ms") << "the last result stays while the next is on its way";
    EXPECT_TRUE(CheckedEntries(view) == std::vector<std::string>{"GMTUTC"}) << "the menus work";

    view.FinishJobs();
    // The result is shown when it arrives, although the checked entry is now a zone. Two echoes in
    // all: the first Ping and the held one.
    EXPECT_EQ(view.Text[TLabelId::Label3], "30ms");
    EXPECT_EQ(echo->Sent.size(), 2u);
    form->Click("ALLJapan1");
    form->Ping1Click();
    EXPECT_EQ(view.Held.size(), 1u) << "once the result is in, a new Ping starts";
}

// The fake never answers, so the job would go on waiting. Closing must cancel that wait, and the
// result posted afterwards must find the window gone and touch nothing; the label keeps its text
// from the start.
TEST_F(PingTest, ClosingTheWindowDuringAPingEndsItsWaitAndItsResultFindsNothing) {
    Create();
    Resolves("yamato");
    echo->Silent = true;
    view.Jobs = TFakeFormView::TJobs::OnThreads;
    form->Ping1Click();
    form->FormDestroy();
    form.reset();
    {
        // The job may still be running on its own thread, so the flag is read under the state's
        // lock. The block ends before FinishJobs waits for the job, so that the test doesn't hold
        // the lock meanwhile.
        const std::lock_guard lock(echo->Lock);
        EXPECT_TRUE(echo->Cancelled);
    }
    view.FinishJobs();  // the job ends, and its result is posted after the window went
    EXPECT_EQ(view.Text[TLabelId::Label3], "---");
    EXPECT_TRUE(view.Errors.empty());
}

// Neither a new entry nor a tick clears the label, so after a change of shard it still shows the
// round trip to the server asked before.
TEST_F(PingTest, TheResultStaysUntilTheNextPing) {
    Create();
    Resolves("yamato");
    form->Ping1Click();
    form->Click("Atlantic1");
    form->Timer1Timer();
    EXPECT_EQ(view.Text[TLabelId::Label3], "12ms");
}

}  // namespace
}  // namespace zendrel
