// Tells screen readers of a label's new text: the name change every reader hears of, a UI
// Automation notification where the system offers one, and a live region's change for the labels
// marked as live regions, which readers speak even while another program has the focus.
#include "ui/win32/LabelAnnouncer.h"

#include <oleacc.h>
#include <oleauto.h>
#include <uiautomationcore.h>

#include <algorithm>
#include <iterator>

#include "os/EntryPoint.h"

namespace zendrel {

namespace {

// UI Automation's notification kind and processing, as the system defines them.
constexpr int NotificationKindActionCompleted = 2;
constexpr int NotificationProcessingImportantMostRecent = 1;
constexpr wchar_t ActivityId[] = L"Zendrel.LabelChanged";

// The annotation service and the live-setting property, as the system names them.
constexpr CLSID AccPropServicesClass = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID AccPropServicesInterface = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr MSAAPROPID LiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
// A live region whose changes are spoken once the reader is done with what it says now.
constexpr LONG LiveSettingPolite = 1;

using TCoInitializeEx = HRESULT(WINAPI*)(void*, DWORD);
using TCoCreateInstance = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
using TCoUninitialize = void(WINAPI*)();

}  // namespace

void TLabelAnnouncer::LoadAutomation() {
    loaded_ = true;
    automation_.reset(LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    // The notification's texts are OLE strings: their library, too, is loaded only here, not with
    // the program.
    strings_.reset(LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!automation_ || !strings_) {
        automation_.reset();
        strings_.reset();
        return;
    }
    allocString_ = EntryPoint<TAllocString>(strings_.get(), "SysAllocStringLen");
    freeString_ = EntryPoint<TFreeString>(strings_.get(), "SysFreeString");
    hostProviderFromHwnd_ = EntryPoint<THostProviderFromHwnd>(automation_.get(), "UiaHostProviderFromHwnd");
    raiseNotificationEvent_ = EntryPoint<TRaiseNotificationEvent>(automation_.get(), "UiaRaiseNotificationEvent");
    clientsAreListening_ = EntryPoint<TClientsAreListening>(automation_.get(), "UiaClientsAreListening");
    if (!allocString_ || !freeString_ || !hostProviderFromHwnd_ || !raiseNotificationEvent_ || !clientsAreListening_) {
        hostProviderFromHwnd_ = nullptr;
        raiseNotificationEvent_ = nullptr;
        clientsAreListening_ = nullptr;
        automation_.reset();
        strings_.reset();
    }
}

TLabelAnnouncer::~TLabelAnnouncer() {
    if (properties_) {
        for (HWND label : liveRegions_)
            properties_->ClearHwndProps(label, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &LiveSettingProperty, 1);
        properties_->Release();
    }
    if (comStarted_) EntryPoint<TCoUninitialize>(com_.get(), "CoUninitialize")();
}

void TLabelAnnouncer::MarkLiveRegions() {
    marked_ = true;
    com_.reset(LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!com_) return;
    const auto initialize = EntryPoint<TCoInitializeEx>(com_.get(), "CoInitializeEx");
    const auto create = EntryPoint<TCoCreateInstance>(com_.get(), "CoCreateInstance");
    if (!initialize || !create || !EntryPoint<TCoUninitialize>(com_.get(), "CoUninitialize")) {
        com_.reset();
        return;
    }
    // Every start that succeeds is ended once, a second one on a thread that had COM too; a thread
    // already in the other apartment refuses, and its COM is not this object's to end.
    comStarted_ = SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED));
    if (FAILED(create(AccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, AccPropServicesInterface,
                      reinterpret_cast<void**>(&properties_))))
        properties_ = nullptr;
    if (!properties_) return;
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = LiveSettingPolite;
    // A system that keeps no such mark (Wine's service only says it is missing) still gets the events.
    for (HWND label : liveRegions_)
        properties_->SetHwndProp(label, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, LiveSettingProperty, polite);
}

void TLabelAnnouncer::NameChanged(HWND label) {
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
}

void TLabelAnnouncer::AddLiveRegion(HWND label) { liveRegions_.push_back(label); }

void TLabelAnnouncer::Notify(HWND label, const std::wstring& text) {
    if (std::find(liveRegions_.begin(), liveRegions_.end(), label) != liveRegions_.end()) {
        if (!marked_) MarkLiveRegions();
        // Readers read the label's name, its text by now, when the event reaches them.
        NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, label, OBJID_CLIENT, CHILDID_SELF);
    }
    if (!loaded_) LoadAutomation();
    if (!raiseNotificationEvent_ || !clientsAreListening_()) return;
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(hostProviderFromHwnd_(label, &provider)) || !provider) return;
    // Spoken without the focus moving there; a newer text replaces one not yet spoken.
    const BSTR spoken = allocString_(text.data(), static_cast<UINT>(text.size()));
    const BSTR activity = allocString_(ActivityId, static_cast<UINT>(std::size(ActivityId) - 1));
    if (spoken && activity)
        raiseNotificationEvent_(provider, NotificationKindActionCompleted, NotificationProcessingImportantMostRecent,
                                spoken, activity);
    freeString_(activity);
    freeString_(spoken);
    provider->Release();
}

}  // namespace zendrel
