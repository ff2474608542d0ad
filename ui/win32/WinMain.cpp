// The Windows program: the main window and the message loop.
#include <windows.h>

#include <exception>
#include <memory>

#include "os/WideText.h"
#include "ui/win32/MainWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    std::unique_ptr<zendrel::TWinMainWindow> window;
    try {
        window = std::make_unique<zendrel::TWinMainWindow>(instance);
    } catch (const std::exception& error) {
        // The window never came up: nothing was shown and the settings file is left as it was.
        MessageBoxW(nullptr, zendrel::WideText(error.what()).c_str(), zendrel::WideText(zendrel::FormCaption).c_str(),
                    MB_OK | MB_ICONSTOP);
        return 1;
    }
    window->Show(show);
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    window.reset();
    return 0;
}
