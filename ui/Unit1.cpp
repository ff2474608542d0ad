// The main window's behaviour: its commands, its tick and its settings, over any toolkit.
#include "ui/Unit1.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "clock/Countdown.h"
#include "echo/DICMP.h"
#include "echo/IcmpPlatform.h"
#include "os/ExeFolder.h"
#include "settings/SettingsFile.h"

namespace zendrel {

namespace {

constexpr std::size_t IndexOf(TLabelId label) { return static_cast<std::size_t>(label); }

constexpr int32_t PingTTL = 200;

TLocalDateTime JapanTime(TUtcClock::time_point wall) {
    return JapanTimeAt(std::chrono::floor<std::chrono::seconds>(wall.time_since_epoch()).count());
}

// How often a window is put again on its place when the window system puts it elsewhere.
constexpr int PlaceAttempts = 3;

// How long the end waits for the settings to be saved, a save in the background and another
// program's lock included: the program still ends within a second.
constexpr std::chrono::milliseconds EndSaveWait{600};

using THandler = void (TForm1::*)();
struct TItemHandler {
    std::string_view Item;
    THandler Handler;
};

// The commands of the File and Options menus; an item of the Shard menu chooses its entry.
constexpr TItemHandler Commands[] = {
    {"Ping1", &TForm1::Ping1Click},           {"Exit1", &TForm1::Exit1Click},
    {"StayOnTop1", &TForm1::StayOnTop1Click}, {"Color1", &TForm1::Color1Click},
    {"BackColor1", &TForm1::BackColor1Click}, {"Settimeforcaption1", &TForm1::Settimeforcaption1Click},
    {"About1", &TForm1::About1Click},
};

}  // namespace

TForm1::TForm1(TFormView& view, TFormServices services) : view_(view), services_(std::move(services)) {
    for (const TLabelDescription& label : FormLabels) {
        labelText_[IndexOf(label.Id)] = label.Text;
        labelColor_[IndexOf(label.Id)] = label.Color;
    }
    dicmp_ = services_.CreateEcho ? services_.CreateEcho() : std::make_unique<TDICMP>(std::move(services_.EchoProcess));
    ShowEntry();
    PlaceWindow(readPosition_);
}

// What a Ping found, gathered off the window's thread.
struct TForm1::TPingOutcome {
    int32_t Replies = 0;
    uint32_t Status = 0;
    uint32_t RoundTripTime = 0;
    std::string HostName, HostIP, ErrorString, ErrorDetail;
    std::string Failure;  // what escaped the echo component
};

// One save of the settings file off the window's thread, shared between its job and the window.
struct TForm1::TSaveJob {
    std::string Path;
    TSettings Settings;
    std::optional<TSettings> Before;
    std::atomic<bool> GiveUp{false};  // the end came: a wait for the lock ends
    std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false;  // under Lock
    std::string Failure;    // under Lock; empty when the file was written

    void Run() {
        std::string failure;
        try {
            WriteSettingsFile(Path, Settings, Before, SaveLockWait, {}, &GiveUp);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "An unknown error occurred.";
        }
        const std::lock_guard lock(Lock);
        Failure = std::move(failure);
        Finished = true;
        Changed.notify_all();
    }
};

TForm1::~TForm1() {
    // The job keeps the echo component alive; this only ends its wait.
    if (pingInFlight_) dicmp_->Cancel();
    if (saving_) saving_->GiveUp = true;
}

template <class Handler>
void TForm1::Guarded(Handler&& handler) {
    // Whatever escapes a handler is shown to the user, and the program carries on.
    try {
        handler();
    } catch (const std::exception& error) {
        ReportError(error.what());
    } catch (...) {
        ReportError("An unknown error occurred.");
    }
}

void TForm1::ReportError(const std::string& text) {
    if (!startingUp_ || errorsToStandardError_) {
        ReportErrorNow(text);
        return;
    }
    view_.Post([this, alive = std::weak_ptr<bool>(alive_), text] {
        if (!alive.expired()) ReportErrorNow(text);
    });
}

void TForm1::ReportErrorNow(const std::string& text) {
    if (errorsToStandardError_)
        view_.PrintError(text);
    else
        view_.ShowError(text);
}

void TForm1::EndRequested() {
    endRequested_ = true;
    errorsToStandardError_ = true;
}

void TForm1::QuitRequested() {
    endRequested_ = true;
    if (!quitByUser_) errorsToStandardError_ = true;
}

bool TForm1::Click(std::string_view item) {
    if (const TClockEntry* entry = FindEntryByMenuItem(item)) {
        Guarded([&] { ChooseEntry(*entry); });
        return true;
    }
    for (const TItemHandler& command : Commands) {
        if (command.Item == item) {
            Guarded([&] { (this->*command.Handler)(); });
            return true;
        }
    }
    return false;
}

void TForm1::FormCreate() {
    startingUp_ = true;
    Guarded([&] { LoadSettings(); });
    // The window opens on the true time at the chosen entry, never on the design texts.
    Timer1Timer();
    startingUp_ = false;
}

void TForm1::FormDestroy() {
    if (sessionSaved_) return;
    const bool errorsInABox = !errorsToStandardError_;
    Guarded([&] { SaveSettings(); });
    // Only the box of a failed save runs an event loop here: a stop signal or the session's end
    // closed it. The end is the system's now, and the save gets one more try, as it would have
    // without the box.
    if (errorsInABox && errorsToStandardError_) Guarded([&] { SaveSettings(); });
}

void TForm1::SessionEnds() {
    EndRequested();
    FormDestroy();
    sessionSaved_ = true;
}

void TForm1::PlaceWindow(TPoint place) {
    placeToApply_ = place;
    placeAttemptsLeft_ = PlaceAttempts;
    view_.SetWindowPosition(place);
}

void TForm1::WindowMoved(TPoint place, bool placed) {
    // Before the window manager places the window, a reading of the place is no answer to a
    // correction, and may be stale: a try spent then, or the place taken as reached, is lost when
    // the window manager then puts the window where the toolkit's scaled place said.
    if (placed && placeToApply_) {
        if (place != *placeToApply_ && placeAttemptsLeft_ > 0) {
            --placeAttemptsLeft_;
            view_.SetWindowPosition(*placeToApply_);
        } else {
            placeToApply_.reset();
        }
    }
    if (knownPlace_ == place) return;
    knownPlace_ = place;
    // The window manager placed or moved the window, or a drag did: its place is worth saving,
    // unless the file holds it already (before and while the settings are read, it does).
    if (startingUp_ || !savedSettings_ || (savedSettings_->FormX == place.X && savedSettings_->FormY == place.Y))
        return;
    SettingsChanged();
}

void TForm1::SaveNow() {
    const bool errorsToStandardError = std::exchange(errorsToStandardError_, true);
    Guarded([&] { SaveSettings(); });
    errorsToStandardError_ = errorsToStandardError;
}

void TForm1::SaveTimerTimer() {
    // One save at a time: what changes meanwhile is saved when it ends.
    if (saving_) return;
    Guarded([&] {
        const TSettings settings = CurrentSettings();
        if (settings == savedSettings_) return;
        StartSave(settings);
    });
}

void TForm1::StartSave(const TSettings& settings) {
    if (settingsPath_.empty()) settingsPath_ = zendrel::SettingsPath(ExeFolder());
    auto job = std::make_shared<TSaveJob>();
    job->Path = settingsPath_;
    job->Settings = settings;
    job->Before = savedSettings_;
    // The wait for another program's lock, and the disk, never hold the tick or a menu.
    auto done = [this, alive = std::weak_ptr<bool>(alive_), job] {
        if (alive.expired() || saving_ != job) return;
        saving_.reset();
        SaveFinished(*job);
    };
    saving_ = job;
    try {
        view_.RunInBackground([job] { job->Run(); }, std::move(done));
    } catch (...) {
        saving_.reset();
        throw;
    }
}

void TForm1::SaveFinished(TSaveJob& job) {
    std::string failure;
    {
        const std::lock_guard lock(job.Lock);
        failure = job.Failure;
    }
    if (failure.empty()) {
        savedSettings_ = job.Settings;
        saveFailureShown_ = false;
        // Changes made while it ran are saved in turn.
        if (CurrentSettings() != savedSettings_) view_.RestartSaveTimer();
        return;
    }
    // Said once, not at every try while the folder stays unwritable or the lock held; once a save
    // works again, the next failure is said anew. It is tried again, so nothing waits for the
    // next change to be saved.
    view_.RestartSaveTimer();
    if (!std::exchange(saveFailureShown_, true)) ReportError(failure);
}

bool TForm1::AwaitSave(std::chrono::steady_clock::time_point deadline) {
    if (!saving_) return true;
    const std::shared_ptr<TSaveJob> job = saving_;
    job->GiveUp = true;
    std::unique_lock lock(job->Lock);
    if (!job->Changed.wait_until(lock, deadline, [&] { return job->Finished; })) return false;
    if (job->Failure.empty()) savedSettings_ = job->Settings;
    saving_.reset();
    return true;
}

void TForm1::SettingsChanged() { view_.RestartSaveTimer(); }

void TForm1::ScreensChanged() {
    Guarded([&] {
        if (!knownPlace_) return;
        const TPoint reachable = PlaceOnScreen(*knownPlace_, view_.ScreenLayout());
        if (reachable == *knownPlace_) return;
        // Saved once the window system says the window stands there.
        PlaceWindow(reachable);
    });
}

void TForm1::Timer1Timer() {
    bool restarted = false;
    Guarded([&] {
        const TUtcClock::time_point wall = services_.Now();
        // Restarted before the labels change, so the next tick is timed from this reading.
        view_.RestartTickTimer(TTickSchedule::NextDelay(wall));
        restarted = true;
        if (schedule_.ShouldTick(wall, services_.Steady())) UpdateClock(wall);
    });
    // A clock that could not be read is asked again in a second.
    if (!restarted) view_.RestartTickTimer(std::chrono::seconds(1));
}

std::string TForm1::LabelHint(TLabelId label) const {
    return label == DateTimeLabel ? ClockHint() : labelHint_[IndexOf(label)];
}

int32_t TForm1::LabelLeft(TLabelId label, int32_t designedLeft, int32_t lastColumn, int32_t textWidth) {
    if (label != PingResultLabel) return designedLeft;
    return std::max(0, std::min(designedLeft, lastColumn - textWidth));
}

void TForm1::UpdateClock(TUtcClock::time_point wall) {
    ComputeClock(JapanTime(wall), *entry_, clock_);
    if (SetLabelText(NameLabel, clock_.Name)) view_.Announce(NameLabel, clock_.Name);
    SetLabelText(DowntimeLabel, clock_.Downtime);
    SetLabelColor(DowntimeLabel, clock_.Warning ? clRed : clLime);
    SetLabelText(DateTimeLabel, clock_.DateTime);
}

std::string TForm1::ClockHint() const { return CountdownText(JapanTime(services_.Now()), *entry_); }

void TForm1::Ping1Click() {
    // One Ping at a time; the label keeps its last result until this one's comes.
    if (pingInFlight_) return;
    if (entry_->IsZone()) {
        ShowPingResult("No Ping", "");
        return;
    }
    const std::string host = std::string(entry_->PingLabel) + pingHostSuffix_;
    auto outcome = std::make_shared<TPingOutcome>();
    // The lookup and the echo wait on the network, so they run off the window's thread.
    auto job = [echo = dicmp_, host, outcome] {
        try {
            echo->SetAddress(host);
            echo->SetTTL(PingTTL);
            outcome->Replies = echo->Ping();
            outcome->Status = outcome->Replies > 0 ? echo->LastReply().Status : echo->ErrorCode();
            outcome->RoundTripTime = echo->LastReply().RoundTripTime;
            outcome->HostName = echo->HostName();
            outcome->HostIP = echo->HostIP();
            outcome->ErrorString = echo->ErrorString();
            outcome->ErrorDetail = echo->ErrorDetail();
        } catch (const std::exception& error) {
            outcome->Failure = error.what();
        } catch (...) {
            outcome->Failure = "An unknown error occurred.";
        }
    };
    auto done = [this, alive = std::weak_ptr<bool>(alive_), host, outcome] {
        if (alive.expired()) return;
        pingInFlight_ = false;
        Guarded([&] { ShowPingOutcome(host, *outcome); });
    };
    pingInFlight_ = true;
    try {
        view_.RunInBackground(std::move(job), std::move(done));
    } catch (...) {
        pingInFlight_ = false;
        throw;
    }
}

void TForm1::ShowPingOutcome(const std::string& host, const TPingOutcome& outcome) {
    if (!outcome.Failure.empty()) {
        ReportError(outcome.Failure);
    } else if (outcome.Replies > 0 && outcome.Status == 0) {
        ShowPingResult(std::to_string(outcome.RoundTripTime) + "ms", outcome.HostName + " (" + outcome.HostIP + ")");
    } else if (outcome.Status == IcmpRequestTimedOut) {
        // The platform may know why no reply came (the echo process stalled).
        ShowPingResult("Timeout", host + ": " + outcome.ErrorString +
                                      (outcome.ErrorDetail.empty() ? "" : " (" + outcome.ErrorDetail + ")"));
    } else if (outcome.Status == IcmpBadDestination && pingHostSuffix_.empty()) {
        // A shard's bare label resolves only inside its operator's network: the usual cause is
        // the domain that was never set, so say where it goes.
        if (settingsPath_.empty()) settingsPath_ = zendrel::SettingsPath(ExeFolder());
        ShowPingResult("Error", "Unable to resolve " + host +
                                    ". Set the shards' domain: add the line PINGSUFFIX=.their.domain (with its "
                                    "leading dot) to " +
                                    settingsPath_ + ", then start Zendrel again");
    } else if (outcome.Status == IcmpBadDestination) {
        ShowPingResult("Error", "Unable to resolve " + host);
    } else {
        // The platform's own words, such as how to allow ICMP, say more than the status code.
        ShowPingResult("Error",
                       host + ": " + (outcome.ErrorDetail.empty() ? outcome.ErrorString : outcome.ErrorDetail));
    }
}

void TForm1::Exit1Click() {
    quitByUser_ = true;
    view_.Terminate();
}

void TForm1::ShowPingResult(const std::string& text, const std::string& hint) {
    SetLabelText(PingResultLabel, text);
    labelHint_[IndexOf(PingResultLabel)] = hint;
    // Every result is news, even one the label showed before: the user asked for it.
    view_.Announce(PingResultLabel, text);
}

void TForm1::StayOnTop1Click() {
    stayOnTop_ = !stayOnTop_;
    view_.SetItemChecked("StayOnTop1", stayOnTop_);
    view_.SetStayOnTop(stayOnTop_);
    SettingsChanged();
}

void TForm1::Color1Click() {
    const std::optional<TColor> color = view_.ExecuteColorDialog(colorDialogColor_);
    if (color && !endRequested_) {
        colorDialogColor_ = *color;
        fontColor_ = *color;
        SetLabelColor(DateTimeLabel, fontColor_);
        SetLabelColor(NameLabel, fontColor_);
        SettingsChanged();
    }
}

void TForm1::BackColor1Click() {
    // Cancel is the way back to the built-in background.
    const std::optional<TColor> color = view_.ExecuteColorDialog(colorDialogColor_);
    if (endRequested_) return;
    if (color) colorDialogColor_ = *color;
    windowColor_ = color.value_or(clBtnFace);
    view_.SetWindowColor(windowColor_);
    SettingsChanged();
}

void TForm1::Settimeforcaption1Click() {
    // The item does nothing; a toolkit that toggled its mark on the click gets the kept one back.
    view_.SetItemChecked("Settimeforcaption1", setTimeForCaption_);
}

void TForm1::About1Click() {
    view_.ShowAbout("About Zendrel",
                    "Zendrel " ZENDREL_VERSION ", a world clock for shard players. (c) 2026 the Zendrel developers.");
}

void TForm1::ChooseEntry(const TClockEntry& entry) {
    entry_ = &entry;
    ShowEntry();
    SettingsChanged();
}

void TForm1::ShowEntry() {
    // The Shard menu is one radio group: the chosen entry is checked, every other one not.
    for (const TClockEntry& entry : ClockEntries())
        if (!entry.IsSeparator()) view_.SetItemChecked(entry.MenuItem, &entry == entry_);
}

TSettings TForm1::CurrentSettings() const {
    TSettings settings;
    settings.Shard = entry_->Code;
    settings.StayOnTop = stayOnTop_;
    settings.SetTimeForCaption = setTimeForCaption_;
    settings.FontColor = fontColor_;
    settings.BackColor = windowColor_;
    const TPoint position = knownPlace_.value_or(readPosition_);
    settings.FormX = position.X;
    settings.FormY = position.Y;
    settings.PingSuffix = pingHostSuffix_;
    return settings;
}

void TForm1::LoadSettings() {
    settingsPath_ = services_.SettingsPath.empty() ? zendrel::SettingsPath(ExeFolder()) : services_.SettingsPath;
    // Keys that are missing or unreadable keep what the window has now. Without a file the
    // built-in state stands for it: only a change is worth writing before the exit.
    TSettings settings = CurrentSettings();
    savedSettings_ = settings;
    std::string refused;
    if (!ReadSettingsFile(settingsPath_, settings, &refused)) return;
    if (!refused.empty()) ReportError(refused);
    // An unknown code keeps the entry chosen now.
    if (const TClockEntry* entry = FindEntryByCode(settings.Shard)) entry_ = entry;
    ShowEntry();
    stayOnTop_ = settings.StayOnTop;
    setTimeForCaption_ = settings.SetTimeForCaption;
    view_.SetItemChecked("StayOnTop1", stayOnTop_);
    view_.SetItemChecked("Settimeforcaption1", setTimeForCaption_);
    view_.SetStayOnTop(stayOnTop_);
    fontColor_ = settings.FontColor;
    SetLabelColor(DateTimeLabel, fontColor_);
    SetLabelColor(NameLabel, fontColor_);
    SetLabelColor(PingResultLabel, fontColor_);
    windowColor_ = settings.BackColor;
    view_.SetWindowColor(windowColor_);
    readPosition_ = {settings.FormX, settings.FormY};
    PlaceWindow(PlaceOnScreen(readPosition_, view_.ScreenLayout()));
    pingHostSuffix_ = settings.PingSuffix;
    savedSettings_ = CurrentSettings();
}

void TForm1::SaveSettings() {
    // The end waits for no one for long: a save in the background is given up if it still waits
    // for another program's lock, and the last save waits for that lock only what is left.
    const auto deadline = std::chrono::steady_clock::now() + EndSaveWait;
    if (settingsPath_.empty()) settingsPath_ = zendrel::SettingsPath(ExeFolder());
    const TSettings settings = CurrentSettings();
    if (!AwaitSave(deadline))
        throw TFileError("Cannot save " + settingsPath_ + ": a save of it did not end within " +
                         std::to_string(EndSaveWait.count()) + " ms; not saved: " + UnsavedLines(settings));
    // With nothing new since the last save, the file may hold what another copy wrote since:
    // it stays. A missing file is still created.
    std::error_code error;
    if (settings == savedSettings_ &&
        std::filesystem::symlink_status(settingsPath_, error).type() != std::filesystem::file_type::not_found)
        return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    try {
        WriteSettings(settings, std::max(left, std::chrono::milliseconds(0)));
    } catch (const TFileError& failure) {
        throw TFileError(std::string(failure.what()) + "; not saved: " + UnsavedLines(settings));
    }
}

void TForm1::WriteSettings(const TSettings& settings, std::chrono::milliseconds wait) {
    // Only this window's own changes go over what the file holds now, which another copy may
    // have written since.
    WriteSettingsFile(settingsPath_, settings, savedSettings_, wait);
    savedSettings_ = settings;
}

std::string TForm1::UnsavedLines(const TSettings& settings) const {
    const TKeyList saved = savedSettings_ ? SettingsLines(*savedSettings_) : TKeyList{};
    std::string unsaved;
    for (const std::string& line : SettingsLines(settings)) {
        if (std::find(saved.begin(), saved.end(), line) != saved.end()) continue;
        unsaved += (unsaved.empty() ? "" : ", ") + line;
    }
    return unsaved.empty() ? "nothing new" : unsaved;
}

bool TForm1::SetLabelText(TLabelId label, const std::string& text) {
    std::string& shown = labelText_[IndexOf(label)];
    if (shown == text) return false;
    shown = text;
    view_.SetLabelText(label, shown);
    return true;
}

void TForm1::SetLabelColor(TLabelId label, TColor color) {
    TColor& shown = labelColor_[IndexOf(label)];
    if (shown == color) return;
    shown = color;
    view_.SetLabelColor(label, color);
}

}  // namespace zendrel
