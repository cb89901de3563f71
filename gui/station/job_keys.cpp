/*
 * Reads a station job and reports its first inject step without a key file; an empty path or a
 * failed load gives the defaults, with typed false.
 */
#include "station/job_keys.h"

#include "job_file.h"

namespace k40::gui {

JobKeys job_keys(const std::string& path) {
    JobKeys keys;
    if (path.empty()) {
        return keys;
    }
    const station::JobLoad load = station::load_job_file(path);
    if (!load.error.empty()) {
        return keys;
    }
    for (const station::JobStep& step : load.job.steps) {
        if (step.kind == station::StepKind::Inject && step.key_file.empty()) {
            keys.typed = true;
            keys.type = step.key_type;
            keys.ksn = step.ksn;
            // Later inject steps are not looked at: one typed key is reported.
            break;
        }
    }
    return keys;
}

}  // namespace k40::gui
