// Frame codec throughput: payload bytes per second for encoding and for decoding-and-checking,
// for typical payloads and for the worst case where every payload byte must be stuffed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "protocol/frame_codec.h"

namespace {

using k40::protocol::build_frame;
using k40::protocol::CmdFrame;
using k40::protocol::corvane_cmd_decode_and_check;
using k40::protocol::kFrameBufferSize;

enum Content { kRandom = 0, kAllStuffed = 1 };

// The 0xC0 fill remains as it is for kAllStuffed; kRandom overwrites every byte. The generator's
// seed is fixed, so encoding, decoding and repeated runs all work on the same bytes for a given
// size.
std::vector<uint8_t> make_payload(size_t n, int content) {
    std::vector<uint8_t> payload(n, 0xC0);
    if (content == kRandom) {
        std::mt19937 random(7);
        for (auto& b : payload) {
            b = static_cast<uint8_t>(random());
        }
    }
    return payload;
}

void BM_Encode(benchmark::State& state) {
    const auto payload =
        make_payload(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    // Allocated once outside the loop, so the timing covers framing and not the allocation.
    std::vector<uint8_t> buffer(kFrameBufferSize);
    for (auto _ : state) {
        const uint32_t n = build_frame(buffer.data(), 0x44, '0', payload.data(),
                                       static_cast<uint32_t>(payload.size()));
        benchmark::DoNotOptimize(n);
        // Makes the compiler treat the frame bytes as read, so it cannot drop the writes to
        // buffer; DoNotOptimize above only keeps the returned length alive.
        benchmark::ClobberMemory();
    }
    // Counts payload bytes, not the longer stuffed frame, so the rates for both contents can be
    // compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Decode(benchmark::State& state) {
    const auto payload =
        make_payload(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> wire(kFrameBufferSize);
    const uint32_t count =
        build_frame(wire.data(), 0x44, '0', payload.data(), static_cast<uint32_t>(payload.size()));
    std::vector<uint8_t> work(kFrameBufferSize);
    for (auto _ : state) {
        // Each pass needs a fresh copy because the previous decode changed work. The copy is part
        // of the measured time.
        std::memcpy(work.data(), wire.data(), count);  // decoding works in place
        CmdFrame frame;
        const int32_t result = corvane_cmd_decode_and_check(count, work.data(), frame);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Three sizes times two contents give six runs for each benchmark; the argument order must match
// range(0) and range(1) above.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"payload", "all_stuffed"});
    for (int64_t n : {10, 3500, 9999}) {
        for (int64_t content : {kRandom, kAllStuffed}) {
            b->Args({n, content});
        }
    }
}

BENCHMARK(BM_Encode)->Apply(Sizes);
BENCHMARK(BM_Decode)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
