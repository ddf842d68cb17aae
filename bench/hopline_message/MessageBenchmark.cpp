// Time to read one received block of many custom header lines, half of them names already seen
// (which replace the earlier value), the way a peer of the same user can fill a mailslot block.
// The time per block should grow with the number of lines, not with its square.
// Run: build/bin/bench_hopline_message
#include "Hopline/Message.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string blockOf(int64_t lines) {
    std::string block("@HL>Version:2.05\nTarget:host-1.0#main\nSender:peer-1.0#main\n");
    for (int64_t i = 0; i < lines; ++i) {
        block += "H" + std::to_string(i % (lines / 2 + 1)) + ":v\n";
    }
    block += "Content-Length:4\n\nbody";
    return block;
}

void BM_ParseHeaderLines(benchmark::State& state) {
    const std::string block = blockOf(state.range(0));
    for (auto _ : state) {
        VoObjects::Hopline::Message message;
        benchmark::DoNotOptimize(message.parse(block.c_str()));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseHeaderLines)->RangeMultiplier(4)->Range(1024, 65536)->Complexity();

// Time to write the signed text of a message with many headers: it too should grow with the
// number of headers, not with its square.
void BM_ToTextHeaderLines(benchmark::State& state) {
    std::string block("@HL>Version:2.05\nTarget:host-1.0#main\nSender:peer-1.0#main\n");
    for (int64_t i = 0; i < state.range(0); ++i) {
        block += "H" + std::to_string(i) + ":v\n";
    }
    VoObjects::Hopline::Message message;
    message.parse(block.c_str());
    for (auto _ : state) {
        VoObjects::SoString text;
        benchmark::DoNotOptimize(message.toText(text));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ToTextHeaderLines)
    ->RangeMultiplier(4)
    ->Range(65536, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
