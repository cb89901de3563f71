#include <windows.h>

#include <string>

#include "files/file_io.h"
#include "os_user.h"

namespace k40::app {

std::string os_user_name() {
    // UNLEN (256) characters and the terminating null.
    wchar_t name[257];
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetUserNameW(name, &size)) {
        return "";
    }
    return files::utf8_text(name);
}

}  // namespace k40::app
