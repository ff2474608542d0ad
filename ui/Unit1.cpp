// The main window's behaviour: its commands, its tick and its settings, over any toolkit.
#include "ui/Unit1.h"

#include <exception>
#include <utility>

#include "clock/DString.h"
#include "echo/DICMP.h"
#include "echo/IcmpPlatform.h"
#include "settings/SettingsFile.h"

namespace zendrel {

namespace {

constexpr std::size_t IndexOf(TLabelId label) { return static_cast<std::size_t>(label); }

// The ping label of a shard is the first label of its server's name; the rest comes from the
// settings file, so the built-in suffix is empty: the name is then found through the system's
// search domains and hosts file.
const std::string kBuiltInPingSuffix;

constexpr int32_t kPingTTL = 200;

using THandler = void (TForm1::*)();
struct TItemHandler {
    std::string_view Item;
    THandler Handler;
};

constexpr TItemHandler kHandlers[] = {
    {"Ping1", &TForm1::Ping1Click},
    {"Exit1", &TForm1::Exit1Click},
    {"ALLJapan1", &TForm1::ALLJapan1Click},
    {"Atlantic1", &TForm1::Atlantic1Click},
    {"Arirang1", &TForm1::Arirang1Click},
    {"Baja1", &TForm1::Baja1Click},
    {"Balhae1", &TForm1::Balhae1Click},
    {"Chesapeake1", &TForm1::Chesapeake1Click},
    {"Catskills1", &TForm1::Catskills1Click},
    {"Drachenfels1", &TForm1::Drachenfels1Click},
    {"Europa1", &TForm1::Europa1Click},
    {"Formosa1", &TForm1::Formosa1Click},
    {"GreatLakes1", &TForm1::GreatLakes1Click},
    {"LakeAustin1", &TForm1::LakeAustin1Click},
    {"LakeSuperior1", &TForm1::LakeSuperior1Click},
    {"Legends1", &TForm1::Legends1Click},
    {"NapaValley1", &TForm1::NapaValley1Click},
    {"Oceania1", &TForm1::Oceania1Click},
    {"Pacific1", &TForm1::Pacific1Click},
    {"SiegePerilous1", &TForm1::SiegePerilous1Click},
    {"Sonoma1", &TForm1::Sonoma1Click},
    {"JST", &TForm1::JSTClick},
    {"KST", &TForm1::KSTClick},
    {"TST", &TForm1::TSTClick},
    {"AEST", &TForm1::AESTClick},
    {"GMTUTC", &TForm1::GMTUTCClick},
    {"ESTEDT", &TForm1::ESTEDTClick},
    {"CSTCDT", &TForm1::CSTCDTClick},
    {"PSTPDT", &TForm1::PSTPDTClick},
    {"StayOnTop1", &TForm1::StayOnTop1Click},
    {"Color1", &TForm1::Color1Click},
    {"BackColor1", &TForm1::BackColor1Click},
    {"Settimeforcaption1", &TForm1::Settimeforcaption1Click},
    {"About1", &TForm1::About1Click},
};

}  // namespace

TForm1::TForm1(TFormView& view, TFormServices services) : view_(view), services_(std::move(services)) {
    for (const TLabelDescription& label : FormLabels) {
        labelText_[IndexOf(label.Id)] = label.Text;
        labelColor_[IndexOf(label.Id)] = label.Color;
    }
    dicmp_ = services_.CreateEcho ? services_.CreateEcho() : std::make_unique<TDICMP>();
}

TForm1::~TForm1() = default;

template <class Handler>
void TForm1::Guarded(Handler&& handler) {
    // Whatever escapes a handler is shown to the user, and the program carries on.
    try {
        handler();
    } catch (const std::exception& error) {
        view_.ShowError(error.what());
    } catch (...) {
        view_.ShowError("An unknown error occurred.");
    }
}

bool TForm1::Click(std::string_view item) {
    for (const TItemHandler& entry : kHandlers) {
        if (entry.Item == item) {
            Guarded([&] { (this->*entry.Handler)(); });
            return true;
        }
    }
    return false;
}

void TForm1::FormCreate() {
    Guarded([&] { LoadSettings(); });
}

void TForm1::FormDestroy() {
    Guarded([&] { SaveSettings(); });
}

void TForm1::Timer1Timer() {
    Guarded([&] { UpdateClock(); });
}

void TForm1::UpdateClock() {
    const TClockEntry* entry = CheckedEntry();
    if (!entry) return;
    ComputeClock(services_.Now(), *entry, clock_);
    SetLabelText(TLabelId::Label2, clock_.Name);
    SetLabelText(TLabelId::Label5, clock_.Downtime);
    SetLabelColor(TLabelId::Label5, clock_.Warning ? clRed : clLime);
    SetLabelText(TLabelId::Label1, clock_.DateTime);
}

void TForm1::Ping1Click() {
    const TClockEntry* entry = CheckedEntry();
    if (!entry || entry->PingLabel.empty()) {
        SetLabelText(TLabelId::Label3, "No Ping");
        SetLabelHint(TLabelId::Label3, "");
        return;
    }
    const std::string host = std::string(entry->PingLabel) + pingHostSuffix_;
    dicmp_->SetAddress(host);
    dicmp_->SetTTL(kPingTTL);
    const int32_t replies = dicmp_->Ping();
    const uint32_t status = replies > 0 ? dicmp_->LastReply().Status : dicmp_->ErrorCode();
    if (replies > 0 && status == 0) {
        SetLabelText(TLabelId::Label3, std::to_string(dicmp_->LastReply().RoundTripTime) + "ms");
        SetLabelHint(TLabelId::Label3, dicmp_->HostName() + " (" + dicmp_->HostIP() + ")");
    } else if (status == IcmpRequestTimedOut) {
        SetLabelText(TLabelId::Label3, "Timeout");
        SetLabelHint(TLabelId::Label3, host + ": " + dicmp_->ErrorString());
    } else if (status == IcmpBadDestination) {
        SetLabelText(TLabelId::Label3, "Error");
        SetLabelHint(TLabelId::Label3, "Unable to resolve " + host);
    } else {
        SetLabelText(TLabelId::Label3, "Error");
        SetLabelHint(TLabelId::Label3, host + ": " + dicmp_->ErrorString());
    }
}

void TForm1::Exit1Click() { view_.Terminate(); }

void TForm1::ALLJapan1Click() { CheckEntry("ALLJapan1"); }
void TForm1::Atlantic1Click() { CheckEntry("Atlantic1"); }
void TForm1::Arirang1Click() { CheckEntry("Arirang1"); }
void TForm1::Baja1Click() { CheckEntry("Baja1"); }
void TForm1::Balhae1Click() { CheckEntry("Balhae1"); }
void TForm1::Chesapeake1Click() { CheckEntry("Chesapeake1"); }
void TForm1::Catskills1Click() { CheckEntry("Catskills1"); }
void TForm1::Drachenfels1Click() { CheckEntry("Drachenfels1"); }
void TForm1::Europa1Click() { CheckEntry("Europa1"); }
void TForm1::Formosa1Click() { CheckEntry("Formosa1"); }
void TForm1::GreatLakes1Click() { CheckEntry("GreatLakes1"); }
void TForm1::LakeAustin1Click() { CheckEntry("LakeAustin1"); }
void TForm1::LakeSuperior1Click() { CheckEntry("LakeSuperior1"); }
void TForm1::Legends1Click() { CheckEntry("Legends1"); }
void TForm1::NapaValley1Click() { CheckEntry("NapaValley1"); }
void TForm1::Oceania1Click() { CheckEntry("Oceania1"); }
void TForm1::Pacific1Click() { CheckEntry("Pacific1"); }
void TForm1::SiegePerilous1Click() { CheckEntry("SiegePerilous1"); }
void TForm1::Sonoma1Click() { CheckEntry("Sonoma1"); }
void TForm1::JSTClick() { CheckEntry("JST"); }
void TForm1::KSTClick() { CheckEntry("KST"); }
void TForm1::TSTClick() { CheckEntry("TST"); }
void TForm1::AESTClick() { CheckEntry("AEST"); }
void TForm1::GMTUTCClick() { CheckEntry("GMTUTC"); }
void TForm1::ESTEDTClick() { CheckEntry("ESTEDT"); }
void TForm1::CSTCDTClick() { CheckEntry("CSTCDT"); }
void TForm1::PSTPDTClick() { CheckEntry("PSTPDT"); }

void TForm1::StayOnTop1Click() {
    const bool on = !view_.ItemChecked("StayOnTop1");
    view_.SetItemChecked("StayOnTop1", on);
    view_.SetStayOnTop(on);
}

void TForm1::Color1Click() {
    if (const std::optional<TColor> color = view_.ExecuteColorDialog(colorDialogColor_)) {
        colorDialogColor_ = *color;
        SetLabelColor(TLabelId::Label1, *color);
        SetLabelColor(TLabelId::Label2, *color);
    }
}

void TForm1::BackColor1Click() {
    // Cancel is the way back to the built-in background.
    const std::optional<TColor> color = view_.ExecuteColorDialog(colorDialogColor_);
    if (color) colorDialogColor_ = *color;
    windowColor_ = color.value_or(clBtnFace);
    view_.SetWindowColor(windowColor_);
}

void TForm1::Settimeforcaption1Click() {}

void TForm1::About1Click() {
    view_.ShowAbout("About Zendrel",
                    "Zendrel, a world clock for shard players. (c) 2026 the Zendrel developers.");
}

void TForm1::CheckEntry(std::string_view item) {
    // The Shard menu is one radio group: checking an entry unchecks all the others.
    for (const TClockEntry& entry : ClockEntries())
        if (!entry.IsSeparator()) view_.SetItemChecked(entry.MenuItem, entry.MenuItem == item);
}

const TClockEntry* TForm1::CheckedEntry() const {
    for (const TClockEntry& entry : ClockEntries())
        if (!entry.IsSeparator() && view_.ItemChecked(entry.MenuItem)) return &entry;
    return nullptr;
}

TSettings TForm1::CurrentSettings() const {
    TSettings settings;
    settings.Shard = CodeOfCheckedEntry([&](std::string_view item) { return view_.ItemChecked(item); });
    settings.StayOnTop = view_.ItemChecked("StayOnTop1");
    settings.SetTimeForCaption = view_.ItemChecked("Settimeforcaption1");
    settings.FontColor = labelColor_[IndexOf(TLabelId::Label1)];
    settings.BackColor = windowColor_;
    const TPoint position = view_.WindowPosition().value_or(readPosition_);
    settings.FormX = position.X;
    settings.FormY = position.Y;
    settings.PingSuffix = pingHostSuffix_;
    return settings;
}

void TForm1::LoadSettings() {
    settingsPath_ = services_.SettingsPath.empty() ? zendrel::SettingsPath(ExeFolder()) : services_.SettingsPath;
    // Keys that are missing or unreadable keep what the window has now.
    TSettings settings = CurrentSettings();
    if (!ReadSettingsFile(settingsPath_, settings)) return;
    if (const TClockEntry* entry = FindEntryByCode(settings.Shard)) CheckEntry(entry->MenuItem);
    view_.SetItemChecked("StayOnTop1", settings.StayOnTop);
    view_.SetItemChecked("Settimeforcaption1", settings.SetTimeForCaption);
    view_.SetStayOnTop(settings.StayOnTop);
    SetLabelColor(TLabelId::Label1, settings.FontColor);
    SetLabelColor(TLabelId::Label2, settings.FontColor);
    SetLabelColor(TLabelId::Label3, settings.FontColor);
    windowColor_ = settings.BackColor;
    view_.SetWindowColor(windowColor_);
    readPosition_ = {settings.FormX, settings.FormY};
    view_.SetWindowPosition(PlaceOnScreen(readPosition_, view_.ScreenLayout()));
    pingHostSuffix_ = settings.PingSuffix;
}

void TForm1::SaveSettings() {
    if (settingsPath_.empty()) settingsPath_ = zendrel::SettingsPath(ExeFolder());
    WriteSettingsFile(settingsPath_, CurrentSettings(), kBuiltInPingSuffix);
}

void TForm1::SetLabelText(TLabelId label, const std::string& text) {
    std::string& shown = labelText_[IndexOf(label)];
    if (shown == text) return;
    shown = text;
    view_.SetLabelText(label, shown);
}

void TForm1::SetLabelColor(TLabelId label, TColor color) {
    TColor& shown = labelColor_[IndexOf(label)];
    if (shown == color) return;
    shown = color;
    view_.SetLabelColor(label, color);
}

void TForm1::SetLabelHint(TLabelId label, const std::string& hint) {
    std::string& shown = labelHint_[IndexOf(label)];
    if (shown == hint) return;
    shown = hint;
    view_.SetLabelHint(label, hint);
}

}  // namespace zendrel
