// How long the start/exit sweep takes over a personal store of 10,000 certificates, half of them linked to
// the key vendor's provider, and how long one full read of an RSA-2048 key takes (load, read, names,
// registration).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "HolderStore.h"
#include "KeyFixture.h"
#include "bean/AppTask.h"
#include "bean/CertRegistration.h"
#include "bean/DeviceSteps.h"
#include "bean/zelk_api_cpp.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"

namespace {

constexpr int kStoreSize = 10000;

struct LargeStore : zelktest::HolderStore {
    std::vector<plat::CertContextPtr> linked;

    LargeStore() : HolderStore(kStoreSize) {
        for (int i = 0; i < kStoreSize; ++i) {
            const plat::CertContextPtr& c = certs[i];
            // Half key-linked; of the rest, half linked to a software provider and half with no link at all.
            const plat::KeyProvInfo* link = i % 2 == 0 ? &vendor : (i % 4 == 1 ? &software : nullptr);
            store.add(c, plat::AddDisposition::Always, link);
            if (link == &vendor) linked.push_back(c);
        }
    }
    void refill() {
        for (const auto& c : linked) store.add(c, plat::AddDisposition::Always, &vendor);
    }
};

void BM_SweepOf10000HalfKeyLinked(benchmark::State& state) {
    static LargeStore s;  // filling it takes seconds: made once
    for (auto _ : state) {
        if (bean::removeKeyLinkedCerts() != 0) state.SkipWithError("the sweep failed");
        state.PauseTiming();
        if (s.store.enumerate().size() != kStoreSize / 2) state.SkipWithError("the sweep left key-linked ones");
        s.refill();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SweepOf10000HalfKeyLinked)->Unit(benchmark::kMillisecond)->Iterations(3);

class KeyOnTheTable : public zelktest::KeyFixture {
public:
    void TestBody() override {}
    void plug() {
        vkey::KeyRequest request;
        request.name = "Bench";
        request.certs = vkey::CertSet::Rsa2048;
        makeKey(request);
    }
};

void BM_FullReadOfAnRsa2048Key(benchmark::State& state) {
    KeyOnTheTable key;
    key.plug();
    AppTask task;
    for (auto _ : state) {
        task.loadDevice();
        if (task.stepStatus(bean::kStepLoadDevice) != bean::kLoadNewKey) state.SkipWithError("no new key");
        {
            DeviceScope scope(task.loadingDevice()->devType());
            if (task.readCertificates()) {
                task.fillCertificateNames();
                task.registerCertificates();
            }
        }
        task.publishDevice();
        task.releaseDevice();
        state.PauseTiming();
        if (task.stepStatus(bean::kStepRegister) != bean::kStepOk) state.SkipWithError("not registered");
        task.unregisterCertificates();
        task.resetDevice();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullReadOfAnRsa2048Key)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
