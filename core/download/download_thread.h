// The firmware download: block-wise sending of one image, one file's whole transfer (ENQ, mode
// switch and erase, blocks, EOT), the run over a list of files and its worker thread procedure.
//
// Process-wide state: frameSize (the download block size setting) and downloadJob (the file
// being sent, with the cancel flag). Only one run may exist at a time (DownloadWorker keeps it
// so); the cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_view.h"
#include "serial/com_port.h"

namespace k40::download {

/// Frame size used when the setting is outside 1 to 9999.
inline constexpr int32_t kDefaultFrameSize = 3500;

/// The maximum frame size setting: payload bytes per download block, 1 to 9999. Assigned by
/// start-up and the connection settings; read when a block download starts.
extern std::atomic<int32_t> frameSize;

/// The one process-wide record of the file being sent.
struct DownloadJob {
    DownloadView* page = nullptr;
    std::atomic<int32_t> cancel{0};  ///< 1 when the user asked to stop
    int32_t length = 0;              ///< rounded image length
    uint32_t address = 0;            ///< flash address
    uint8_t* data = nullptr;         ///< the image buffer of the run
    int32_t fileIndex = 0;           ///< the file's place in the run's list, for fileProgress
    std::string path;                ///< the file as listed, for fileProgress
    int64_t acknowledged = 0;        ///< bytes of this file the printer has acknowledged
};
extern DownloadJob downloadJob;

/// Asks the running download to stop (the Cancel button, closing the port). It stops before or
/// after its next block attempt, or before its next file. May be called from any thread.
void request_download_cancel();

/// @return @p frame_size when it is 1 to 9999, else 3500 (the block download divides by it).
int32_t usable_frame_size(int32_t frame_size);

/// @return the block size for a frame size setting: usable_frame_size, plus 1 when odd (9999
///         gives blocks of 10000 bytes).
int32_t download_block_size(int32_t frame_size);

/// How many times one file is sent from its start when one of its blocks is not confirmed.
inline constexpr int32_t kFilePasses = 3;

/// A block the printer did not confirm. Its attempt is not repeated: the printer may or may not
/// have written it, so only the whole file sent again from its start can be trusted.
struct UnconfirmedBlock {
    int32_t block = 0;   ///< from 1
    int32_t blocks = 0;  ///< the image's blocks
    int32_t result = 0;  ///< the data transaction's: -5 no receipt, -6 no or a malformed done
                         ///< message; 0 when the done status was not '0'
    uint8_t status = 0;  ///< the done status, when result is 0
};

/// "block <n> of <count> not confirmed".
std::string unconfirmed_text(const UnconfirmedBlock& block);
/// Why the block was not confirmed: "no frame receipt within 2 s", "no done message within
/// 10 s, or a malformed one", "done status '1'" (a status byte outside printable ASCII as
/// 0xNN).
std::string unconfirmed_reason(const UnconfirmedBlock& block);

/// Sends @p length bytes of @p image in blocks, each one data transaction (k40_print_text_trans)
/// tried once, with the sequence advanced. A block is confirmed by its receipt and a done
/// message with status '0'. Sets the progress range to length / frame size (kept to 16 bits),
/// step 1, and the position to the block number (from 1) before each block. @p cancel is read
/// before and after each block.
/// @p acknowledged, when given, is called after each confirmed block with the bytes confirmed
/// so far. @p unconfirmed, when given, receives the block that was not confirmed.
/// @return 0 (also at once for a length of 0 or below); -9 a block was not confirmed;
///         -21 cancelled before a block; -22 cancelled after a block.
/// Thread safety: blocks the calling thread; must not overlap another exchange.
int32_t k40_large_download(serial::PortHandle port, const uint8_t* image, int32_t length,
                           const std::atomic<int32_t>& cancel, DownloadView& view,
                           const std::function<void(int32_t)>& acknowledged = {},
                           UnconfirmedBlock* unconfirmed = nullptr);

/// One file's download on sharedPort (as it is when the call starts), in passes: up to three
/// ENQs, erase_trans, k40_large_download, up to three EOTs. When a block is not confirmed the
/// pass ends (what the printer still sends is read and dropped, then up to three EOTs) and the
/// file is sent again from its ENQ, at most kFilePasses passes in all; each new pass is told on
/// the status line and with fileRepeated: "block 12 of 12 not confirmed: file sent again from
/// its start, pass 2 of 3". A lost line or a cancel ends the download at once. Shows the
/// failure messages through the job's page; after the last failed pass "Update flash error or
/// canceled!" with the block and the reason on a second line. Counts the confirmed bytes of
/// the pass in the job and reports them with the page's fileProgress (with the job's fileIndex
/// and path; 0 bytes at the start of each new pass).
/// @return 0; -2 no ACK to three ENQs; -9 the erase failed; -11 no pass confirmed every block,
///         or the download was cancelled or its line lost; -6 no ACK to three EOTs.
int32_t k40_download(DownloadJob& job);

/// Writes the files of @p files, in order, into the printer's flash, reporting to @p page. A
/// file that cannot be loaded, a failed file or a cancel stops the run; later files are not
/// sent. Before anything is sent, every file's flash range is checked against its region
/// (download_range_refusal): a file outside it stops the run with that warning. Each file taken
/// up is reported with fileProgress and fileFinished, with its own result.
/// On success shows "Downloading is successful!" (title "Firmware Loader!"); after a failure
/// the status line says how the run ended: the last message shown, on one line.
/// @return 0; -1 the image buffer could not be had; -9 a file's range was refused, a file failed
///         to load or to download, or the run was cancelled between two files.
int32_t download_all_files(DownloadView& page, const std::vector<std::string>& files);

/// The worker thread procedure: runs download_all_files, then tells @p page that the run ended
/// and restores its buttons. @return the result of download_all_files (the thread's exit code).
int32_t download_monitor_thread(DownloadView& page, const std::vector<std::string>& files);

}  // namespace k40::download
