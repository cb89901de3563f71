// The console on Windows: console modes, its size and the console control handler.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iterator>
#include <string_view>

#include "files/file_io.h"

#include "terminal.h"

namespace k40::cli {

std::atomic<bool> interrupted{false};
std::atomic<int> interrupt_count{0};

namespace {

// Windows calls this on a thread of its own, hence the atomics. For Ctrl-C and Ctrl-Break, TRUE
// keeps the default handler from ending the process; events not listed go on to the next handler.
BOOL WINAPI on_control(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        interrupted = true;
        interrupt_count.fetch_add(1);
        return TRUE;
    }
    return FALSE;
}

bool is_console(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    // GetConsoleMode() succeeds only on console handles, so a file, a pipe or NUL gives false.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void install_interrupt_handler() {
    SetConsoleCtrlHandler(on_control, TRUE);
}

void install_stop_handler() {
    install_interrupt_handler();
}

bool stdin_is_terminal() {
    return is_console(_fileno(stdin));
}

bool stderr_is_terminal() {
    return is_console(_fileno(stderr));
}

bool stderr_takes_cursor_moves() {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!stderr_is_terminal() || !GetConsoleMode(console, &mode)) {
        return false;
    }
    // The flag is added to the current mode so that the other output settings survive. A console
    // that does not know it refuses the call, and the result is false.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

TerminalSize stderr_size() {
    TerminalSize size;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) &&
        info.srWindow.Right > info.srWindow.Left) {
        // The window is measured, not the scroll buffer, which can be much larger. Both edges are
        // inclusive, hence the + 1: Left 0 and Right 119 give 120 columns.
        size.columns = static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
        size.rows = static_cast<size_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
    }
    return size;
}

bool stderr_takes_utf8() {
    return GetConsoleOutputCP() == CP_UTF8;
}

// wait_ms limits only the wait for a first input event; after that, ReadConsoleW() can block until
// Enter is pressed.
int read_typed_line(std::string& line, int wait_ms) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (WaitForSingleObject(input, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) {
        return 0;
    }
    // Something is waiting (a key, or only a focus or mouse event): the console gives the line
    // once Enter is pressed, in its line mode.
    wchar_t buffer[1024];
    DWORD got = 0;
    if (!ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr)) {
        return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;  // Ctrl+C: no line
    }
    // A successful read without characters is not taken as the end of input; the caller simply
    // asks again.
    if (got == 0) {
        return 0;
    }
    // The buffer has no terminating null, so the view needs the count. The console ends a line
    // with "\r\n", and the loop below removes both characters.
    line = files::utf8_text(std::wstring_view(buffer, got));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return 1;
}

struct EchoOff::Saved {
    DWORD mode = 0;
};

// When the input is redirected, GetConsoleMode() fails and saved_ stays null, so the destructor
// changes nothing.
EchoOff::EchoOff() {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        return;
    }
    saved_ = std::make_unique<Saved>(Saved{mode});
    // Only the echo bit is cleared; line mode must stay on, as read_typed_line() relies on Enter
    // to finish a line.
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

// The mode belongs to the console, not to this process, so without this step echo could stay off
// for the shell after the program ends.
EchoOff::~EchoOff() {
    if (saved_ != nullptr) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_->mode);
    }
}

const char* null_device() {
    return "NUL";
}

const char* example_port() {
    return "COM5";
}

}  // namespace k40::cli
