// Tells screen readers of a label's new text: the name change every reader hears of, a UI
// Automation notification where the system offers one, and a live region's change for the labels
// marked as live regions, which readers speak even while another program has the focus.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

struct IRawElementProviderSimple;
struct IAccPropServices;

namespace zendrel {

class TLabelAnnouncer {
public:
    TLabelAnnouncer() = default;
    // Takes the live-region marks off the labels while they still exist.
    ~TLabelAnnouncer();
    TLabelAnnouncer(const TLabelAnnouncer&) = delete;
    TLabelAnnouncer& operator=(const TLabelAnnouncer&) = delete;

    // The label's (a static control's) accessible name changed: readers that follow the window
    // hear it.
    void NameChanged(HWND label);
    // The label is a polite live region: each of its announcements is a live region's change.
    // It is marked as one for assistive technology at the first announcement.
    void AddLiveRegion(HWND label);
    // Text a reader is to speak now, for the label, without the focus moving there: the UI
    // Automation notification, where the system has it, and for a live region its change.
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
    using TModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, TFree>;

    // UI Automation is loaded at the first announcement, and only its notification's presence
    // keeps it: older systems lack it and start all the same.
    void LoadAutomation();
    // The live regions' marks go on through the system's annotation service (COM), loaded at the
    // first announcement too; a system without it still gets the live regions' events.
    void MarkLiveRegions();

    bool loaded_ = false;
    TModule automation_;
    TModule strings_;
    TAllocString allocString_ = nullptr;
    TFreeString freeString_ = nullptr;
    THostProviderFromHwnd hostProviderFromHwnd_ = nullptr;
    TRaiseNotificationEvent raiseNotificationEvent_ = nullptr;
    TClientsAreListening clientsAreListening_ = nullptr;

    std::vector<HWND> liveRegions_;
    bool marked_ = false;
    TModule com_;
    bool comStarted_ = false;  // this object's start of COM on the window's thread, ended with it
    IAccPropServices* properties_ = nullptr;
};

}  // namespace zendrel
