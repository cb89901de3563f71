// The station's job file (TOML): an ordered list of steps, each one of the jobs the tool already
// has, with the options of its k40ctl command. Paths are relative to the job file's folder.
//
//   [[step]]
//   download = ["fw.app", { file = "font.fon", sha256 = "<64 hexadecimal digits>" }]
//   [[step]]
//   inject = { type = "bdk", key-file = "keys.txt", ksn = "FFFF9876543210E00000" }
//   [[step]]
//   print = { text = "Station test\n" }
//   [[step]]
//   print = { record = true }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/flash_resources.h"
#include "keys/dukpt_task.h"

namespace k40::station {

enum class StepKind { Download, Resources, Inject, Encryption, Print, CardTest };

/// The step's key in the job file and its name in the worker's events: "download", "resources",
/// "inject", "encryption", "print", "card-test".
const char* step_kind_name(StepKind kind);

/// The card test's wait for a swipe when the job gives none, in seconds.
inline constexpr int kDefaultCardTestSeconds = 20;

/// One step; the fields of its kind are set, the others keep their defaults. Every path is
/// resolved against the job file's folder.
struct JobStep {
    StepKind kind = StepKind::Download;
    int line = 0;  ///< where the step is in the job file, from 1
    // download: the files, in order, and the SHA-256 each must have (64 lower-case hexadecimal
    // digits; "" where none is pinned)
    std::vector<std::string> files;
    std::vector<std::string> sha256;
    // resources: the pictures in order, the form, and the file name to build (a bare name)
    std::vector<std::string> pictures;
    imaging::ResourceForm form = imaging::ResourceForm::New;
    std::string resource_name;
    // inject: the key type, the key file (empty: the keys typed once for the session), the KSN
    keys::KeyInputType key_type = keys::KeyInputType::Ipek;
    std::string key_file;
    std::string ksn;
    // encryption
    bool encryption = false;
    // print: a text (sent as k40ctl print --text sends it), a picture, or the printer's own
    // record (record = true)
    bool record = false;
    std::string text;
    std::string picture;
    int32_t margin = 0;
    bool double_size = false;
    // card-test
    int timeout_s = kDefaultCardTestSeconds;
};

struct JobFile {
    std::string path;
    std::vector<JobStep> steps;
    /// Whether a step injects with the keys typed once for the session (no key-file).
    bool needs_typed_keys() const;
};

struct JobLoad {
    JobFile job;
    /// "" when the job was read; else "<file>:<line>:<column>: <what>" (a job file that cannot
    /// be read at all: "<file>: <reason>").
    std::string error;
};

/// The largest job file read: a larger one is refused before it is parsed.
inline constexpr size_t kMaxJobFileBytes = 1024 * 1024;

/// Reads the job file at @p path (at most kMaxJobFileBytes): each step with exactly one kind, its
/// options checked (types, unknown keys, a KSN that the DUKPT page would refuse, a margin out of
/// range), every file it names present and readable, at least one step, and an inject step before
/// any card test (whose key it reads with). The first problem is the error.
JobLoad load_job_file(const std::string& path);

}  // namespace k40::station
