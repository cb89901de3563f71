// The console output on Windows: "CONOUT$", the console of the process, allocated when it has
// none.
#include <windows.h>

#include <io.h>

#include "console_sink.h"

namespace k40::app::detail {

std::FILE* open_console() {
    std::FILE* console = std::fopen("CONOUT$", "w");
    if (console == nullptr && AllocConsole()) {
        console = std::fopen("CONOUT$", "w");
    }
    return console;
}

void reset_terminal(std::FILE* stream) {
    const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &screen)) {
        return;  // a file, not a console
    }
    const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    DWORD written = 0;
    FillConsoleOutputCharacterA(out, ' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(out, screen.wAttributes, cells, COORD{0, 0}, &written);
    SetConsoleCursorPosition(out, COORD{0, 0});
}

}  // namespace k40::app::detail
