// The printer's side of a firmware download: the mode switch, the flash erase, data frames
// written into a simulated flash while in download mode, and the EOT that ends download mode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim_types.h"

namespace k40::sim {

class PrinterSim;
struct PrinterState;

/// The simulated flash: 2 MB from 0x80000000, 0xFF where erased or never written.
inline constexpr uint32_t kFlashBase = 0x80000000;
inline constexpr uint32_t kFlashSize = 2 * 1024 * 1024;

/// Download mode and flash of the printer (a member of PrinterState).
struct DownloadState {
    bool downloadMode = false;   ///< from an accepted mode switch to the next EOT
    uint32_t eraseMs = 300;      ///< time an erase takes (at least the done pause)
    uint32_t eraseAddress = 0;   ///< start of the last erased range
    uint32_t eraseLength = 0;    ///< its length; blocks are written in it, one after the other
    uint32_t written = 0;        ///< bytes written into it so far
    int32_t blocksAccepted = 0;  ///< blocks written since the erase
    /// The block (from 1 after each erase) each armed block fault applies to.
    std::map<Fault, int32_t> faultBlocks;
    std::vector<uint8_t> flash;  ///< allocated at the first erase
};

/// Mode switch C0 46 C1: 00 C0 06 C1 and download mode (Fault::RefuseMode: 00 C0 15 C1).
Reply handle_mode_switch(PrinterSim& sim, PrinterState& state, const Request& request);
/// Erase frame 'E' (address, length, 32-bit little-endian): 00 C0 04 C1, then after the erase
/// time 00 C0 03 30 C1; status '1' instead of '0' outside download mode, for a range outside
/// the flash or a malformed payload, and for Fault::FailErase.
Reply handle_erase(PrinterSim& sim, PrinterState& state, const Request& request);
/// Data frame in download mode: written at the erased address after the blocks before it, then
/// receipt and done. A block beyond the erased range (or with no erase since the mode switch)
/// is not written and gets done status '1'. The block faults: a dropped block is neither
/// written nor answered; a late block is written and answered after kLateReplyMs; a refused
/// block is not written and gets done status '1'. Fault::NoDone: written, receipt only.
Reply handle_download_block(PrinterSim& sim, PrinterState& state, const Request& request);
/// EOT: ACK, and download mode ends.
Reply handle_download_eot(PrinterSim& sim, PrinterState& state, const Request& request);

/// A download block of 10000 bytes carries the length digits ":000", which the frame decoder
/// refuses. When @p request's wire is such a frame and re-encoding its payload with the tool's
/// frame builder gives the same wire, fills the request as a good frame. @return true then.
bool decode_long_block(Request& request);

/// How late a late block's reply comes: after the tool's 2 s wait for the receipt.
inline constexpr uint32_t kLateReplyMs = 3000;

/// Arms the block fault @p fault (DropBlock, DropBlockAlways, LateBlock, RefuseBlock) for block
/// @p block, counted from 1 after each erase: once, or every time for DropBlockAlways.
void arm_block_fault(PrinterSim& sim, Fault fault, int32_t block);
/// @return true for the faults that arm_block_fault arms.
bool is_block_fault(Fault fault);
/// Sets the time an erase takes.
void set_erase_time(PrinterSim& sim, uint32_t ms);
/// @return @p length bytes of the flash from @p address (0xFF where never written; bytes outside
///         the flash are left out).
std::vector<uint8_t> read_flash(PrinterSim& sim, uint32_t address, uint32_t length);
/// Writes the whole 2 MB flash to @p path. @return false when it cannot be written.
bool save_flash(PrinterSim& sim, const std::string& path);

/// Registers the handlers above (EOT replaces the basic handshake handler).
void register_download_handlers(PrinterSim& sim);

}  // namespace k40::sim
