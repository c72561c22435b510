// Windows' requests to end a run, from its console and to a hidden window of its own, taken as
// the stop SIGTERM asks for on Linux; held until the run has left, since Windows ends the
// process as soon as the handler or the message returns.
#include "app/windows_stop.h"

#include <windows.h>

#include <csignal>
#include <thread>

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
// process's windows (a message-only window they would not).
void hiddenWindowThread() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = onMessage;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"kav-setup-stop";
    RegisterClassW(&kind);
    if (CreateWindowExW(0, kind.lpszClassName, L"kav-setup", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                        nullptr, kind.hInstance, nullptr) == nullptr) {
        return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

void stopOnWindowsEnd(WindowsRun run) {
    ownRun = run;
    if (run == WindowsRun::console) {
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    }
    std::thread(hiddenWindowThread).detach();
}

}  // namespace kav
