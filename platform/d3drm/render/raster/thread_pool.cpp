// Persistent worker threads for the rasteriser (see thread_pool.h). A Run
// hands each helper it wants a ticket (the job's generation number); the
// helpers take indices from one atomic counter and count down when the job
// is drained. A frame runs several jobs a few microseconds apart, and waking
// a sleeping thread costs tens of microseconds, so helpers and the caller
// spin for a while on their flag before they sleep on a condition variable.
#include "platform/d3drm/render/raster/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/runtime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kl::d3drm {
namespace {

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a thread keeps looking before it sleeps: longer than the gaps
// between the jobs of one frame, short against the time between frames.
// After a short first stretch it yields between looks, so that a thread
// with work to do on the same core (more threads than cores) is not kept
// waiting.
constexpr auto kSpin = std::chrono::microseconds(20);
constexpr auto kYield = std::chrono::microseconds(2000);

// Looks until ready() holds or the time is over; says which.
template <class Ready>
bool SpinFor(Ready ready) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            Relax();
        }
        auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= kYield) return false;
        if (spent >= kSpin) std::this_thread::yield();
    }
}

}  // namespace

struct ThreadPool::Impl {
    // One cache line per helper, so a helper spinning on its ticket does not
    // share a line with the others. A sleeping helper is woken alone: the
    // others may have no part in the job.
    struct alignas(64) Slot {
        std::atomic<uint64_t> ticket{0};
        std::atomic<bool> asleep{false};
        std::condition_variable wake;
    };

    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::thread> threads;
    std::unique_ptr<Slot[]> slots;
    const std::function<void(int, int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> active{0};      // helpers still working on the current job
    std::atomic<bool> callerAsleep{false};
    std::atomic<bool> stop{false};
    uint64_t generation = 0;
    int limit = 0;
    std::mutex callers;  // one Run at a time, whoever calls it

    void Work(int worker) {
        for (;;) {
            int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            (*task)(i, worker);
        }
    }

    void Loop(int worker) {
        Slot& slot = slots[worker];
        uint64_t seen = 0;
        for (;;) {
            auto ready = [&] { return slot.ticket.load() != seen || stop.load(); };
            if (!SpinFor(ready)) {
                std::unique_lock lock(mutex);
                slot.asleep.store(true);
                slot.wake.wait(lock, ready);
                slot.asleep.store(false);
            }
            if (stop.load()) return;
            seen = slot.ticket.load();
            Work(worker);
            if (active.fetch_sub(1) == 1 && callerAsleep.load()) {
                std::lock_guard lock(mutex);
                done.notify_one();
            }
        }
    }
};

ThreadPool& ThreadPool::Get() {
    static ThreadPool pool;
    return pool;
}

// The cores this process may run on (a pinned or container-limited run
// has fewer than the machine), or the KL_THREADS setting when given.
int ThreadPool::WantedSize() { return kl::WorkerThreads(64); }

ThreadPool::ThreadPool() : impl_(new Impl) {
    int helpers = WantedSize() - 1;
    impl_->slots = std::make_unique<Impl::Slot[]>(size_t(helpers) + 1);
    for (int i = 0; i < helpers; ++i) impl_->threads.emplace_back([this, i] { impl_->Loop(i + 1); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop.store(true);
    }
    for (size_t i = 1; i <= impl_->threads.size(); ++i) impl_->slots[i].wake.notify_one();
    for (auto& t : impl_->threads) t.join();
    delete impl_;
}

int ThreadPool::Workers() const {
    int all = static_cast<int>(impl_->threads.size()) + 1;
    return impl_->limit > 0 ? std::min(all, impl_->limit) : all;
}

void ThreadPool::SetLimit(int threads) { impl_->limit = std::max(0, threads); }

void ThreadPool::Run(int count, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    std::lock_guard serial(impl_->callers);
    int helpers = std::min(Workers() - 1, count - 1);
    if (helpers <= 0) {
        for (int i = 0; i < count; ++i) task(i, 0);
        return;
    }
    Impl& p = *impl_;
    // A helper is told under the mutex if it says it sleeps once its ticket
    // is set, and the caller only once it says it sleeps (all sequentially
    // consistent), so no wake-up is lost.
    // Every helper of the last job has counted down, so none reads these now.
    p.task = &task;
    p.count = count;
    p.next.store(0, std::memory_order_relaxed);
    p.active.store(helpers, std::memory_order_relaxed);
    ++p.generation;
    for (int w = 1; w <= helpers; ++w) {
        Impl::Slot& slot = p.slots[w];
        slot.ticket.store(p.generation);
        if (slot.asleep.load()) {
            std::lock_guard lock(p.mutex);
            slot.wake.notify_one();
        }
    }
    p.Work(0);
    auto drained = [&] { return p.active.load() == 0; };
    if (!SpinFor(drained)) {
        std::unique_lock lock(p.mutex);
        p.callerAsleep.store(true);
        p.done.wait(lock, drained);
        p.callerAsleep.store(false);
    }
    p.task = nullptr;
}

}  // namespace kl::d3drm
