// The key injection log: one plain-text file a day, "YYYYMMDD.txt" in the log folder (by default
// "../Log" relative to the working directory, "..\Log" on Windows; the technician may choose
// another), with a header line and one line per injection (device serial number, eight spaces, KSN
// as typed). It never holds key material.
//
// Every record reaches the disk (fsync) before success is reported, and a new day's file appears
// with its whole header or not at all, so a crash never loses an injection record or leaves a
// half-written file behind.
//
// Thread safety: none; one thread uses a InjectionLog. Files are opened and closed within each
// call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k40::keys {

/// "../Log" ("..\Log" on Windows): the log folder when the technician has chosen none.
std::string default_log_folder();

class InjectionLog {
  public:
    InjectionLog() = default;
    virtual ~InjectionLog() = default;

    /// Chooses the log file and creates it with the header when it does not exist yet. A non-empty
    /// @p path_text becomes the path unchanged; an empty one makes the folder (one level, when
    /// missing) and chooses "%4d%02d%02d.txt" of today's local date in it.
    /// @return true when the file existed or was created with the header; false when creating it
    ///         failed (problem then says why).
    bool CreateLogFile(std::string_view path_text);

    /// Appends @p line (already ending in a line feed) to the existing file at path and flushes it
    /// to disk. @return true; false when the file cannot be opened (it is never created here) or
    /// the line could not be written and flushed whole (the file is then cut back to its earlier
    /// size); problem then says why.
    bool AppendRecord(std::string_view line);

    /// Takes back the record of the last successful AppendRecord wherever it stands now (others
    /// may have appended after it, or taken their own lines back before it): the file is cut
    /// back when it is the last line, else rewritten without it (beside the file, then moved
    /// over it), and flushed to disk. The caller keeps other writers of the folder out meanwhile.
    /// @return true; false when there is no such record, the file no longer holds it, or
    ///         writing failed (the record may then still be there); problem then says why.
    bool WithdrawRecord();

    std::string path;    ///< the current log file; empty until CreateLogFile
    std::string header;  ///< written at the top of a new file; set by the caller
    /// The folder of the day files: default_log_folder() unless the caller chooses another.
    std::string folder = default_log_folder();
    /// After a failure: the absolute path, what failed and why, in one line
    /// ("/home/anna/Log: cannot create the folder: permission denied"); "" after a success.
    std::string problem;

  private:
    std::string lastRecord_;      ///< the line of the last AppendRecord; "" once taken back
    int64_t lastRecordEnd_ = -1;  ///< the file's size just after it
};

/// The day file name "../Log/%4d%02d%02d.txt" ("..\Log\%4d%02d%02d.txt" on Windows) for the local
/// date @p year, @p month (1-12), @p day; in @p folder instead of "../Log" when it is given.
std::string log_file_name(int year, int month, int day);
std::string log_file_name(const std::string& folder, int year, int month, int day);

}  // namespace k40::keys
