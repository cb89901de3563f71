/*
 * Wraps the key exchanges for callers that only need to know whether they worked. Each function
 * loads sharedPort, runs one exchange, traces the outcome and returns 0 or kKeyOperationFailed.
 * Injection and card read use the binary exchanges, while the encryption switch sends a text
 * command. The text, its reply words and the tracks stay in process-wide buffers until a later
 * call overwrites them.
 */
#include "keys/key_operations.h"

#include <cstdio>

#include "keys/key_exchanges.h"
#include "protocol/link_state.h"
#include "protocol/text_command.h"
#include "trace/trace.h"

namespace k40::keys {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "K40EncryptApp.cpp";

int32_t dukpt_inject(const DukptTask& task, KeyInputType type, int32_t* exchange_result) {
    // The exchange's own code is handed out before the test below, so the caller gets it on
    // failure as well.
    const int32_t result = set_dukpt_down(serial::sharedPort.load(), task, type);
    if (exchange_result != nullptr) {
        *exchange_result = result;
    }
    if (result != 0) {
        trace::trace_err_printf("%d:%s,%d,error, after setDukptDown, nRtn=%d\n",
                                TRACE_AT(kTraceModule), result);
        return kKeyOperationFailed;
    }
    trace::trace_out_printf("%d:%s,%d,setDukptDown succeed\n", TRACE_AT(kTraceModule));
    return 0;
}

int32_t dukpt_enable(std::string_view on_off) {
    // A string_view need not end in a zero byte, hence the explicit length in the format.
    std::snprintf(protocol::cmdLineText, sizeof protocol::cmdLineText, "dukpt_enable %.*s",
                  static_cast<int>(on_off.size()), on_off.data());
    const int32_t argc =
        protocol::cmd_line_like_trans(serial::sharedPort.load(), protocol::cmdLineArgv);
    // argv[0] is read in this branch only, because an empty reply has no first word.
    if (argc >= 1) {
        trace::trace_out_printf("%d:%s,%d,cmdLineLikeTrans succeed, result_argc=%d,argv[0]=<%s>\n",
                                TRACE_AT(kTraceModule), argc, protocol::cmdLineArgv[0]);
        return 0;
    }
    trace::trace_err_printf("%d:%s,%d,error, after cmdLineLikeTrans, result_argc=%d\n",
                            TRACE_AT(kTraceModule), argc);
    return kKeyOperationFailed;
}

int32_t dukpt_read_card(const DukptTask& task, KeyInputType type) {
    trace::trace_out_printf("%d:%s,%d,Please swipe card...\n", TRACE_AT(kTraceModule));
    protocol::MsrTrackResult& tracks = protocol::msrTrackResult;
    const int32_t result = k40_read_msr_dukpt(serial::sharedPort.load(), tracks, task, type);
    // Tracks are not dumped after a failure: msrTrackResult may then mix tracks of this read with
    // lengths left from an earlier one.
    if (result != 0) {
        trace::trace_err_printf("%d:%s,%d,error, after k40_read_msr_dukpt, nRtn=%d\n",
                                TRACE_AT(kTraceModule), result);
        return kKeyOperationFailed;
    }
    static const char* const kLabels[3] = {"A track", "B track", "C track"};
    // The decrypted tracks are shown where the user asked for them; the trace gets their
    // lengths only, as for keys.
    for (int t = 0; t < 3; ++t) {
        trace::trace_hex_dump(kLabels[t], tracks.track[t], tracks.trackLength[t], true);
    }
    return 0;
}

}  // namespace k40::keys
