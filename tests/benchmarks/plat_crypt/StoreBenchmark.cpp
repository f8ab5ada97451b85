// A personal store of 10,000 certificates, half of them linked to the key vendor's provider: how long the
// start/exit sweep takes to enumerate it and delete the linked half.
#include <benchmark/benchmark.h>

#include <memory>

#include "HolderStore.h"
#include "plat/cert.h"

namespace {

constexpr int kStoreSize = 10000;

struct LargeStore : zelktest::HolderStore {
    LargeStore() : HolderStore(kStoreSize) {
        for (int i = 0; i < kStoreSize; ++i)
            store.add(certs[i], plat::AddDisposition::Always, i % 2 ? &software : &vendor);
    }
    // Puts back what a sweep removed.
    void refill() {
        std::vector<std::string> present;
        for (const auto& e : store.enumerate()) present.push_back(e.cert->sha1());
        std::sort(present.begin(), present.end());
        for (size_t i = 0; i < certs.size(); i += 2) {
            if (!std::binary_search(present.begin(), present.end(), certs[i]->sha1())) {
                store.add(certs[i], plat::AddDisposition::Always, &vendor);
            }
        }
    }
};

LargeStore& largeStore() {
    static LargeStore s;  // made once, since filling it takes seconds; its folder goes at exit
    return s;
}

void BM_EnumerateStoreOf10000(benchmark::State& state) {
    auto& s = largeStore();
    for (auto _ : state) {
        auto list = s.store.enumerate();
        if (list.size() != kStoreSize) state.SkipWithError("store is not full");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_EnumerateStoreOf10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SweepDeletes5000Of10000(benchmark::State& state) {
    auto& s = largeStore();
    for (auto _ : state) {
        int deleted = 0;
        for (const auto& e : s.store.enumerate()) {
            if (e.keyProv && e.keyProv->providerName == plat::kVendorProviderName) {
                if (s.store.remove(*e.cert) == plat::kOk) ++deleted;
            }
        }
        state.PauseTiming();
        if (deleted != kStoreSize / 2) state.SkipWithError("the sweep did not delete half of the store");
        s.refill();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SweepDeletes5000Of10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
