// Reading the earlier program's INI-style files: a "Timed_Events.Cfg" or
// button set is read on the user-interface thread at start-up, so a large
// or odd file (one section holding very many keys) must still read fast.
#include <benchmark/benchmark.h>

#include <string>

#include "legacy/ini_sections.h"

namespace {

std::string one_section(int keys) {
    std::string text = "[TIMED EVENT 1]\r\n";
    for (int i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    return text;
}

std::string many_sections(int sections) {
    std::string text;
    for (int i = 1; i <= sections; ++i) {
        text += "[TIMED EVENT " + std::to_string(i) + "]\r\nSerial=Event\r\nStart Time=10:00:00\r\n"
                "Every=60\r\nEnd Time=23:00:00\r\nCommand=AUTO_ON\r\nMonday=1\r\nTuesday=1\r\n";
    }
    return text;
}

void BM_OneSectionManyKeys(benchmark::State& state) {
    const std::string text = one_section(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vyr::legacy::parse_ini_sections(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OneSectionManyKeys)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TimedEventsFile(benchmark::State& state) {
    const std::string text = many_sections(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vyr::legacy::parse_ini_sections(text));
}
BENCHMARK(BM_TimedEventsFile)->Arg(150)->Unit(benchmark::kMicrosecond);

}  // namespace
