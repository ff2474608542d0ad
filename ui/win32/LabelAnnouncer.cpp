// Tells screen readers of a label's new text: the name change every reader hears of, and a UI
// Automation notification where the system offers one.
#include "ui/win32/LabelAnnouncer.h"

#include <oleauto.h>
#include <uiautomationcore.h>

#include <iterator>

namespace zendrel {

namespace {

// UI Automation's notification kind and processing, as the system defines them.
constexpr int NotificationKindActionCompleted = 2;
constexpr int NotificationProcessingImportantMostRecent = 1;
constexpr wchar_t ActivityId[] = L"Zendrel.LabelChanged";

template <class Function>
Function EntryPoint(HMODULE library, const char* name) {
    // GetProcAddress gives a generic function pointer; the entry's real type is known by name.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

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

void TLabelAnnouncer::NameChanged(HWND label) {
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
}

void TLabelAnnouncer::Notify(HWND label, const std::wstring& text) {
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
