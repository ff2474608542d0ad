// The main window's behaviour: its commands, its tick and its settings, over any toolkit.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/Catalogue.h"
#include "clock/ClockTick.h"
#include "settings/SettingsFile.h"
#include "ui/FormDescription.h"
#include "ui/ScreenPlacement.h"
#include "ui/TickSchedule.h"

namespace zendrel {

class TDICMP;
struct TEchoProcess;

// What a toolkit must provide for the main window.
class TFormView {
public:
    virtual ~TFormView() = default;
    virtual void SetLabelText(TLabelId label, const std::string& text) = 0;
    virtual void SetLabelColor(TLabelId label, TColor color) = 0;
    // A label's text is news the user waits for (a Ping's result, a newly chosen entry): tell
    // assistive technology once, even when it repeats what the label showed before. Nothing
    // while the window is not yet shown.
    virtual void Announce(TLabelId label, const std::string& text) = 0;
    // Shows a check item's mark; what is checked is TForm1's to know, never read back.
    virtual void SetItemChecked(std::string_view item, bool checked) = 0;
    virtual void SetStayOnTop(bool on) = 0;
    virtual void SetWindowColor(TColor color) = 0;
    // Puts the window at a place in screen pixels, as exactly as the toolkit can (a scaled one may
    // miss the pixel by one until the window shows). Where it went comes back through
    // TForm1::WindowMoved, if the window system tells (a Wayland client never knows its place).
    virtual void SetWindowPosition(TPoint position) = 0;
    virtual TScreenLayout ScreenLayout() const = 0;
    // The chosen plain colour, or nothing when the user cancels.
    virtual std::optional<TColor> ExecuteColorDialog(TColor initial) = 0;
    virtual void ShowAbout(const std::string& title, const std::string& text) = 0;
    // An error in a box the user closes.
    virtual void ShowError(const std::string& text) = 0;
    // An error where nobody has to close anything: standard error, where the program has one.
    virtual void PrintError(const std::string& text) = 0;
    // Runs task on the window's thread where a box can wait for the end's messages: from the event
    // loop once what runs now has returned, or at once where a box takes them itself.
    virtual void Post(std::function<void()> task) = 0;
    virtual void Terminate() = 0;
    // Starts the clock's timer afresh: when delay has passed the front end calls
    // TForm1::Timer1Timer. One timer, one wake-up a tick.
    virtual void RestartTickTimer(std::chrono::milliseconds delay) = 0;
    // Starts the settings' save timer afresh (about half a second); when it runs out the front end
    // calls TForm1::SaveTimerTimer. A burst of changes thus ends in one save, and a save that
    // failed is tried again.
    virtual void RestartSaveTimer() = 0;
    // Runs job on another thread, then done on the window's thread. job must not throw and must
    // touch only what it owns; done may be dropped when the window goes first. Never waits for job.
    virtual void RunInBackground(std::function<void()> job, std::function<void()> done) = 0;
};

// What the window reads from the world, replaceable in tests.
struct TFormServices {
    std::function<TUtcClock::time_point()> Now = TUtcClock::now;
    std::function<std::chrono::steady_clock::time_point()> Steady = std::chrono::steady_clock::now;
    std::function<std::unique_ptr<TDICMP>()> CreateEcho;  // the system's ICMP when empty
    // The echo process start-up left holding the raw ICMP socket, for the system's ICMP; none when
    // the program needs none.
    std::shared_ptr<TEchoProcess> EchoProcess;
    std::string SettingsPath;  // chosen beside the program when empty
};

class TForm1 {
public:
    // Creates the echo component last; its failure (TDICMPException) aborts the window.
    TForm1(TFormView& view, TFormServices services = {});
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Runs the handler of a menu item by name, choosing the entry for an item of the Shard menu;
    // false when the item has none.
    bool Click(std::string_view item);

    void FormCreate();
    // Saves the settings as the end does; nothing once SessionEnds has saved them.
    void FormDestroy();
    // The clock's timer ran out: one reading of the wall clock says whether a new second shows
    // (an early timer shows nothing) and when the timer runs out next. The create event runs it
    // first, so the first frame shows the true time.
    void Timer1Timer();
    // The window system says where the window stands now, in screen pixels: a drag or the window
    // manager moved it, or it came where it was put. Placed: the window manager has placed the
    // window (on X11 only once the window shows); until then no place is final.
    void WindowMoved(TPoint place, bool placed);
    // Where the window is still to be put exactly; nothing once it stands there or the tries ran out.
    const std::optional<TPoint>& PlaceToApply() const { return placeToApply_; }
    // The save timer ran out: writes the settings file in the background when what it would hold
    // changed. A save that fails (another program keeps the file locked, the folder cannot be
    // written) is said once and tried again at the next run of the timer, until one works.
    void SaveTimerTimer();
    // Writes the settings now, waiting at most as the end does: the session manager asks, and waits
    // for the answer, so a failure goes to standard error, not a box.
    void SaveNow();
    // Screens came, went or changed: the window comes back where the user can reach it, as at
    // start, and that place is saved.
    void ScreensChanged();
    // The system ends the program (a signal, the session's end): a dialog that this closes is no
    // answer of the user's, and nobody may be there to close a box, so errors go to standard
    // error from now on.
    void EndRequested();
    // The application is asked to quit: after Exit (or closing the window) by the user, else by
    // the system, as EndRequested.
    void QuitRequested();
    // The session ends and the process may end right after: saves now, as the end would, and the
    // end then saves nothing again.
    void SessionEnds();
    // Tells the user of an error: in a box, which at start waits for the event loop (where a stop
    // signal or the session's end closes it and ends the program in order, as they do without a
    // box); on standard error once the end is the system's.
    void ReportError(const std::string& text);

    void Ping1Click();
    void Exit1Click();
    void StayOnTop1Click();
    void Color1Click();
    void BackColor1Click();
    void Settimeforcaption1Click();
    void About1Click();

    const std::string& PingHostSuffix() const { return pingHostSuffix_; }

    // The date-time label's tooltip, worked out when asked: the chosen entry's UTC offset and
    // season now, and for a shard the time left to its next downtime.
    std::string ClockHint() const;

    // The labels that have a tooltip: the date-time's countdown, the Ping result's hint.
    static constexpr std::array<TLabelId, 2> TippedLabels = {DateTimeLabel, PingResultLabel};
    // What the label's tooltip says now; empty for none. The countdown is worked out when asked:
    // it costs nothing until someone does.
    std::string LabelHint(TLabelId label) const;
    // Where a label starts whose text is textWidth wide, all in the view's pixels: the Ping
    // result, whose texts may be too long for its place ("Timeout"), moves left until it ends a
    // pixel inside the window (lastColumn is the window's last one), and stays at its designed
    // place whenever the text fits; every other label stays at its designed place.
    static int32_t LabelLeft(TLabelId label, int32_t designedLeft, int32_t lastColumn, int32_t textWidth);

private:
    template <class Handler>
    void Guarded(Handler&& handler);

    struct TPingOutcome;
    struct TSaveJob;

    // In a box or on standard error, as the end stands now.
    void ReportErrorNow(const std::string& text);
    void UpdateClock(TUtcClock::time_point wall);
    void ShowPingOutcome(const std::string& host, const TPingOutcome& outcome);
    void ShowPingResult(const std::string& text, const std::string& hint);
    void LoadSettings();
    void SaveSettings();
    void StartSave(const TSettings& settings);
    void SaveFinished(TSaveJob& job);
    // Waits until the background save ends or deadline passes; true when it ended.
    bool AwaitSave(std::chrono::steady_clock::time_point deadline);
    void WriteSettings(const TSettings& settings, std::chrono::milliseconds wait);
    // The lines of settings that the file does not hold yet, as it stood at the last save.
    std::string UnsavedLines(const TSettings& settings) const;
    void SettingsChanged();
    // Puts the window there, and again if the window system places it elsewhere, a few times at
    // most in case the window manager will not have it.
    void PlaceWindow(TPoint place);
    void ChooseEntry(const TClockEntry& entry);
    TSettings CurrentSettings() const;
    // Shows the chosen entry as the one checked item of the Shard menu.
    void ShowEntry();
    // True when the label's text changed.
    bool SetLabelText(TLabelId label, const std::string& text);
    void SetLabelColor(TLabelId label, TColor color);

    TFormView& view_;
    TFormServices services_;
    std::string settingsPath_;
    std::string pingHostSuffix_;
    // What the labels and the window show, so the tick touches only what changes.
    std::array<std::string, LabelCount> labelText_;
    std::array<TColor, LabelCount> labelColor_{};
    std::array<std::string, LabelCount> labelHint_;  // what the tooltips say, but the countdown
    TClockView clock_{};                             // the last tick's texts, kept so the next one reuses their storage
    // The window's state; the menu's check marks and the window only show it.
    const TClockEntry* entry_ = FindEntryByCode(0);  // the chosen shard or zone, never null
    bool stayOnTop_ = false;
    bool setTimeForCaption_ = false;  // the hidden item's mark: read, kept, never written
    TColor fontColor_ = clWindowText;
    TColor windowColor_ = clBtnFace;
    TColor colorDialogColor_ = clBlack;
    // Shared with a Ping in flight, which may outlive the window.
    std::shared_ptr<TDICMP> dicmp_;
    bool pingInFlight_ = false;
    // Lives as long as the window: a Ping's result that comes later finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The window's settings as of its last load or save: what changed since is this window's own
    // doing, and only that is written over what another copy may have saved meanwhile.
    std::optional<TSettings> savedSettings_;
    bool endRequested_ = false;
    bool startingUp_ = false;             // the create event runs, before any event loop
    bool quitByUser_ = false;             // Exit, or the window closed
    bool errorsToStandardError_ = false;  // the end is the system's, or the session manager waits
    bool sessionSaved_ = false;           // the session's end saved the settings
    TTickSchedule schedule_;
    bool saveFailureShown_ = false;  // since the last save that worked
    // The save running in the background, shared with it; empty when none runs.
    std::shared_ptr<TSaveJob> saving_;
    // The place as the settings file had it, written back while the true place is unknown.
    TPoint readPosition_{FormLeft, FormTop};
    // Where the window system last said the window stands; nothing until it says.
    std::optional<TPoint> knownPlace_;
    std::optional<TPoint> placeToApply_;
    int placeAttemptsLeft_ = 0;
};

}  // namespace zendrel
