// Whether a station job needs a key typed in the window: an inject step without a key file.
#pragma once

#include <string>

#include "keys/dukpt_task.h"

namespace k40::gui {

struct JobKeys {
    bool typed = false;  ///< an inject step takes the key typed once in the window
    keys::KeyInputType type = keys::KeyInputType::Bdk;  ///< that step's key type
    std::string ksn;  ///< that step's first KSN (for the IPEK's check value)
};

/// What the job at @p path needs; nothing for a job that cannot be read (Start says why).
JobKeys job_keys(const std::string& path);

}  // namespace k40::gui
