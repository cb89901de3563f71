// The built-in catalogue of the printer's most used commands, offered by name on the Print Demo
// page. Fixed: built at compile time, never changed.
#pragma once

#include <cstdint>

namespace k40::printing {

/// One catalogue entry. The texts are UTF-8; comment lines are separated by CR LF. The command
/// text follows the grammar of hex_text_to_bytes, some with a placeholder (such as n) the user
/// must replace.
struct PrintCommandEntry {
    const char* name;
    const char* command;
    const char* comment;
};

/// The 24 entries, indexed 0 to 23 in their fixed order; entry 0 has three empty texts.
/// Thread safety: read-only, may be used from any thread.
class PrintCommandCatalogue {
  public:
    static constexpr int32_t kSize = 24;

    /// @return 24.
    static constexpr int32_t size() { return kSize; }

    /// @return entry @p index (0 to 23). An index outside that range is a caller's fault and
    ///         stops the program (assert_stop).
    static const PrintCommandEntry& entry(int32_t index);
};

}  // namespace k40::printing
