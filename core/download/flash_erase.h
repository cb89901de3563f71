// The first flash step of a file download: switch the printer into download mode and erase the
// flash range the image will occupy.
#pragma once

#include <cstdint>

#include "download/download_view.h"
#include "serial/com_port.h"

namespace k40::download {

/// Waits of the erase, in ms.
inline constexpr uint32_t kEraseReplyWaitMs = 10000;
inline constexpr uint32_t kEraseDoneWaitMs = 50000;
/// Erases longer than this show a 15-second progress animation (100 steps of 150 ms).
inline constexpr int32_t kEraseAnimationLength = 60000;

/// The judges of the erase's replies, on the @p count bytes received (nothing beyond them is
/// read). A reply of fewer than 4 bytes to the mode switch or the erase frame counts as accepted
/// (the printer may stay silent); a longer one must begin with the ACK (mode switch) or the
/// receipt (erase frame) with its leading 00. The erase is done when the reply begins with
/// 00 C0 03 30 C1.
bool mode_switch_reply_ok(const uint8_t* reply, int32_t count);
bool erase_receipt_ok(const uint8_t* reply, int32_t count);
bool erase_done_ok(const uint8_t* reply, int32_t count);

/// Sends the mode switch C0 46 C1 and the erase frame ('E', sequence '0', payload: @p address
/// and @p length, each 32-bit little-endian), then waits for the erase receipt and the erase
/// done message 00 C0 03 30 C1 (up to 50 s). A silent mode-switch or receipt reply (fewer than 4
/// bytes) is accepted; the leading 00 is required in every reply. Nothing is sent when @p port
/// is not open. Shows its own failures through @p view ("Change mode error!", "Erase EOT error!",
/// "Erase error!", title "K40 File download!") and sets the status "Erasing Flash...!".
/// @return 0; -9 mode switch refused; -10 erase not received; -11 erase not done.
/// Thread safety: blocks the calling thread; must not overlap another exchange on @p port.
int32_t erase_trans(serial::PortHandle port, uint32_t address, int32_t length, DownloadView& view);

}  // namespace k40::download
