// The main window on plain Win32: a pop-up window with a menu bar for what TForm1 does.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/BackgroundJobs.h"
#include "ui/Unit1.h"
#include "ui/win32/LabelAnnouncer.h"

namespace zendrel {

// Destroys a window when it goes, after cutting it loose from its C++ object.
struct TWindowDestroy {
    void operator()(HWND window) const {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
};
using TWindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDestroy>;

// Deletes a GDI object (font, brush) when it goes.
struct TGdiDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using TFontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, TGdiDelete>;
using TBrushHandle = std::unique_ptr<std::remove_pointer_t<HBRUSH>, TGdiDelete>;

class TWinMainWindow : public TFormView {
public:
    // Gives the hidden owner window the tool-window bit, builds the window and its components,
    // then TForm1 (whose echo component may throw: everything made so far is then freed and no
    // destroy event runs), then runs the create event. Nothing is shown yet.
    explicit TWinMainWindow(HINSTANCE instance, TFormServices services = {});
    // Runs the destroy event while every component still exists, unless the session's end ran it.
    ~TWinMainWindow() override;
    TWinMainWindow(const TWinMainWindow&) = delete;
    TWinMainWindow& operator=(const TWinMainWindow&) = delete;

    void Show(int how);
    TForm1& Form() { return *form_; }

    void SetLabelText(TLabelId label, const std::string& text) override;
    void SetLabelColor(TLabelId label, TColor color) override;
    void Announce(TLabelId label, const std::string& text) override;
    void SetItemChecked(std::string_view item, bool checked) override;
    void SetStayOnTop(bool on) override;
    void SetWindowColor(TColor color) override;
    void SetWindowPosition(TPoint position) override;
    TScreenLayout ScreenLayout() const override;
    std::optional<TColor> ExecuteColorDialog(TColor initial) override;
    void ShowAbout(const std::string& title, const std::string& text) override;
    void ShowError(const std::string& text) override;
    void PrintError(const std::string& text) override;
    void Post(std::function<void()> task) override;
    void Terminate() override;
    void RestartTickTimer(std::chrono::milliseconds delay) override;
    void RestartSaveTimer() override;
    void RunInBackground(std::function<void()> job, std::function<void()> done) override;

private:
    // A label is a static control, so screen readers find its text; it lets the mouse through
    // to the window, which starts the drag.
    struct TLabel {
        HWND Control;
        int Left, Top;  // as designed
        TColor Color;
        RECT Place;  // where it stands now, in the window's client area
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void BuildMenu();
    UINT AddItem(HMENU menu, std::string_view name, std::string_view caption, bool radio);
    UINT IdOf(std::string_view item) const;
    void Paint();
    // A length of the 96-dpi design at the window's DPI.
    int Scale(int designPixels) const;
    // The labels' font at the window's DPI, and its line height.
    void MakeFont();
    void BuildLabels(HINSTANCE instance);
    void BuildTooltips(HINSTANCE instance);
    // Sizes the label to its text, as the platform's auto-sizing labels do, where TForm1 says the
    // text fits, and keeps its tooltip on it.
    void PlaceLabel(TLabelId label, const std::wstring& text);
    // Everything again at a new DPI: the font, the labels' places, the tooltips' width, the window's size.
    void LayOut(UINT dpi);
    LRESULT LabelColors(HDC dc, HWND control) const;
    // The text a tooltip asks for as it comes up: computed then, never on the tick.
    void FillTooltip(NMTTDISPINFOW& info);
    void RunPosted();
    // The client area the design's at the window's DPI, below the menu bar as high as it is.
    void FitClientArea();
    // A left press moves the window only once the pointer, the button held, goes beyond the
    // system's drag distance: a click or a tap moves nothing.
    void DragIfBeyondDistance(POINT cursor);
    // No timer runs and no background result comes any more: the end has come.
    void StopTimers();
    // While a screen reader runs, the window has a taskbar button and a place in Alt+Tab, so that
    // a user who cannot see it reaches it by keys; otherwise it keeps out of both. Its place,
    // Stay On Top and the settings stay as they are.
    void FollowScreenReader();

    HINSTANCE instance_;
    UINT dpi_ = 96;  // the window's pixels per inch; the design's are 96
    TWindowHandle owner_;
    TWindowHandle window_;
    bool reachable_ = false;  // a taskbar button and a place in Alt+Tab
    TFontHandle font_;
    TBrushHandle background_;
    std::array<TLabel, LabelCount> labels_{};
    std::wstring labelText_;    // reused by each change of text
    int labelHeight_ = 0;       // the font's line height
    HWND tooltip_ = nullptr;    // owned by the window, and destroyed with it
    std::wstring tooltipText_;  // what the tooltip shows, alive while it shows
    HMENU shardMenu_ = nullptr;
    UINT firstShardId_ = 0, lastShardId_ = 0;
    std::map<std::string, UINT, std::less<>> itemIds_;
    std::map<UINT, std::string> itemNames_;
    TBackgroundJobs jobs_;  // their results wait there until the window's message loop gets to them
    std::array<COLORREF, 16> customColors_{};
    std::optional<POINT> pressedAt_;  // in screen pixels, while a left press may still become a drag
    TLabelAnnouncer announcer_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace zendrel
