// Settings objects are made per operation and every read goes to the store: measure making
// one object and reading one value, as the reader does everywhere.
#include <benchmark/benchmark.h>

#include "platform/tests/temp_device.h"
#include "shared/settings/settings_store.h"

namespace {

// A store holding a realistic set of values.
void Populate() {
    settings::SettingsStore store;
    store.WriteString(u"DatabasePath", u"\\My Documents\\NewsGroups");
    store.WriteString(u"CurrentVersion", settings::kVersionText);
    store.WriteInt(u"TaskTimeout", 200);
    for (int i = 0; i < 60; ++i) {
        store.WriteInt(u"group" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                           std::u16string(1, static_cast<char16_t>(u'0' + i / 26)),
                       i);
    }
}

void BM_MakeStoreAndReadInt(benchmark::State& state) {
    platform::testing::TempDevice device;
    Populate();
    for (auto _ : state) {
        settings::SettingsStore store;
        benchmark::DoNotOptimize(store.Read(settings::kTaskTimeout));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeStoreAndReadInt);

void BM_MakeStoreAndReadString(benchmark::State& state) {
    platform::testing::TempDevice device;
    Populate();
    for (auto _ : state) {
        settings::SettingsStore store;
        benchmark::DoNotOptimize(store.ReadString(u"DatabasePath"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeStoreAndReadString);

void BM_WriteInt(benchmark::State& state) {
    platform::testing::TempDevice device;
    Populate();
    settings::SettingsStore store;
    int32_t i = 0;
    for (auto _ : state)
        store.WriteInt(u"statNew", ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteInt);

}  // namespace

BENCHMARK_MAIN();
