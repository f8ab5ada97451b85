#include "win/SlotEventSource.h"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "plat/keymodule.h"

namespace plat::win {

struct SlotEventSource::State {
    void* handle = nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;   // the waiting thread has ended
    bool owned = false;  // our C_Initialize is the one that holds the module initialised
};

namespace {

// How long stop() waits for a module to let go of its waiting thread. A module that never does keeps the thread,
// which then owns the state; the process goes on.
constexpr auto kStopWait = std::chrono::seconds(2);

// owned: this call initialised it (p11-kit's proxy counts each C_Initialize), so a C_Finalize of ours is due.
bool initialize(CK_FUNCTION_LIST* f, bool* owned = nullptr) {
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = f->C_Initialize(&args);
    if (owned) *owned = rv == CKR_OK;
    return rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED;
}

void watch(const std::shared_ptr<SlotEventSource::State>& state, const DeviceChangeSource::Sink& sink) {
    CK_FUNCTION_LIST* f = state->functions;
    while (!state->stopping) {
        CK_SLOT_ID slot = 0;
        const CK_RV rv = f->C_WaitForSlotEvent(0, &slot, nullptr);
        if (state->stopping) break;
        if (rv == CKR_OK) {
            CK_SLOT_INFO info{};
            const CK_RV got = f->C_GetSlotInfo(slot, &info);
            const bool present = got == CKR_OK && (info.flags & CKF_TOKEN_PRESENT);
            // Under the lock: once stop() has set the flag, no report reaches the sink any more.
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->stopping) break;
            sink(present ? DeviceChange::Arrival : DeviceChange::Removal);
        } else if (rv == CKR_CRYPTOKI_NOT_INITIALIZED) {
            // The key libraries initialise the module afresh to see new tokens: wait again.
            bool owned = false;
            const bool ok = initialize(f, &owned);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->owned = owned;
            if (!ok) break;
        } else {
            break;  // the module cannot wait (after all); USB hot-plug still reports
        }
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    // A module that answered the look without blocking but cannot wait blocked (p11-kit's proxy) must not stay
    // initialised by us: the proxy initialises its modules afresh only when no one holds it, and the key
    // libraries rely on that to see a token plugged in again.
    if (state->owned && !state->stopping) {
        const CK_RV rv = f->C_Finalize(nullptr);
        (void)rv;
        state->owned = false;
    }
    state->done = true;
    state->ended.notify_all();
}

}  // namespace

SlotEventSource::~SlotEventSource() {
    stop();
}

bool SlotEventSource::start(Sink sink) {
    stop();
    const std::string path = keyModulePath();
    if (path.empty()) return false;
    auto state = std::make_shared<State>();
    state->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!state->handle) return false;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(state->handle, "C_GetFunctionList"));
    bool owned = false;
    if (!getList || getList(&state->functions) != CKR_OK || !state->functions ||
        !state->functions->C_WaitForSlotEvent || !state->functions->C_GetSlotInfo ||
        !initialize(state->functions, &owned)) {
        ::dlclose(state->handle);
        return false;
    }
    // One look without blocking tells whether the module can wait at all.
    CK_SLOT_ID slot = 0;
    const CK_RV probe = state->functions->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
    if (probe != CKR_OK && probe != CKR_NO_EVENT) {
        // Our initialisation must not stay behind: p11-kit's proxy initialises its modules afresh only when no
        // one holds it, and the key libraries rely on that to see new tokens.
        if (owned) {
            const CK_RV rv = state->functions->C_Finalize(nullptr);
            (void)rv;
        }
        ::dlclose(state->handle);
        return false;
    }
    state->owned = owned;
    state_ = state;
    std::thread([state, sink = std::move(sink)] { watch(state, sink); }).detach();
    return true;
}

void SlotEventSource::stop() {
    if (!state_) return;
    auto state = std::move(state_);
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
        done = state->done;
    }
    // Finalising is what makes a module return from C_WaitForSlotEvent. A thread that has ended already let go
    // of the module.
    if (!done) {
        const CK_RV rv = state->functions->C_Finalize(nullptr);
        (void)rv;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->ended.wait_for(lock, kStopWait, [&] { return state->done; })) ::dlclose(state->handle);
}

}  // namespace plat::win
