// Windows' requests to end a run, from its console and to a hidden window of its own, taken as
// the stop SIGTERM asks for on Linux; held until the run has left, since Windows ends the
// process as soon as the handler or the message returns.
#include "app/windows_stop.h"

#include <windows.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "core/tool/stop_request.h"

namespace kav {

namespace {

WindowsRun ownRun = WindowsRun::console;

// The main thread leaves as Exit does and the process ends with it; until then the caller
// (the console's handler, a session's last message) must not return.
[[noreturn]] void stopAndWaitForTheEnd() {
    requestStop(SIGTERM);
    for (;;) {
        Sleep(INFINITE);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_BREAK_EVENT:
            requestStop(SIGTERM);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stopAndWaitForTheEnd();
        default:
            // Ctrl+C: the C library's SIGINT.
            return FALSE;
    }
}

LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            if (ownRun == WindowsRun::console) {
                requestStop(SIGTERM);
            }
            return 0;
        case WM_QUERYENDSESSION:
            requestStop(SIGTERM);
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) {
                stopAndWaitForTheEnd();
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A top-level window, never shown: taskkill and the session's end find it among the
// process's windows (a message-only window they would not). Tells `made` the system's error
// when there is none, 0 when there is.
void hiddenWindowThread(std::promise<DWORD> made) {
    WNDCLASSW kind{};
    kind.lpfnWndProc = onMessage;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"kav-setup-stop";
    RegisterClassW(&kind);
    if (CreateWindowExW(0, kind.lpszClassName, L"kav-setup", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                        nullptr, kind.hInstance, nullptr) == nullptr) {
        made.set_value(GetLastError() != 0 ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    made.set_value(0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

std::string stopOnWindowsEnd(WindowsRun run) {
    ownRun = run;
    if (run == WindowsRun::console) {
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    }
    // The window is waited for: a run that taskkill cannot reach is told so at its start,
    // rather than found out by a taskkill that says it sent its message and ends nothing.
    std::promise<DWORD> made;
    std::future<DWORD> error = made.get_future();
    std::thread(hiddenWindowThread, std::move(made)).detach();
    const DWORD code = error.get();
    if (code == 0) {
        return {};
    }
    return "no hidden window for taskkill's close message (error " + std::to_string(code) +
           "): only Ctrl+C, Ctrl+Break, the console's close and taskkill /F end this run";
}

}  // namespace kav
