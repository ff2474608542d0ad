// Tells screen readers of a label's new text: the name change every reader hears of, and a UI
// Automation notification where the system offers one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

struct IRawElementProviderSimple;

namespace zendrel {

class TLabelAnnouncer {
public:
    TLabelAnnouncer() = default;
    TLabelAnnouncer(const TLabelAnnouncer&) = delete;
    TLabelAnnouncer& operator=(const TLabelAnnouncer&) = delete;

    // The label's (a static control's) accessible name changed: readers that follow the window
    // hear it.
    void NameChanged(HWND label);
    // Text a reader is to speak now, for the label, without the focus moving there: the UI
    // Automation notification, where the system has it.
    void Notify(HWND label, const std::wstring& text);

private:
    using THostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
    using TRaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);
    using TClientsAreListening = BOOL(WINAPI*)();
    using TAllocString = BSTR(WINAPI*)(const OLECHAR*, UINT);
    using TFreeString = void(WINAPI*)(BSTR);
    struct TFree {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };

    // UI Automation is loaded at the first announcement, and only its notification's presence
    // keeps it: older systems lack it and start all the same.
    void LoadAutomation();

    bool loaded_ = false;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, TFree> automation_;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, TFree> strings_;
    TAllocString allocString_ = nullptr;
    TFreeString freeString_ = nullptr;
    THostProviderFromHwnd hostProviderFromHwnd_ = nullptr;
    TRaiseNotificationEvent raiseNotificationEvent_ = nullptr;
    TClientsAreListening clientsAreListening_ = nullptr;
};

}  // namespace zendrel
