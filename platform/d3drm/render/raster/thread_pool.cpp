// Persistent worker threads for the rasteriser (see thread_pool.h). A Run
// publishes a job under a generation number; sleeping workers wake, take
// indices from one atomic counter and report back when the job is drained.
#include "platform/d3drm/render/raster/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/runtime.h"

namespace kl::d3drm {

struct ThreadPool::Impl {
    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    const std::function<void(int, int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    int active = 0;        // helpers still working on the current job
    int wanted = 0;        // helpers taking part in the current job
    uint64_t generation = 0;
    bool stop = false;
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
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || (generation != seen && worker <= wanted); });
                if (stop) return;
                seen = generation;
            }
            Work(worker);
            std::lock_guard lock(mutex);
            if (--active == 0) done.notify_one();
        }
    }
};

ThreadPool& ThreadPool::Get() {
    static ThreadPool pool;
    return pool;
}

// The cores this process may run on (a pinned or container-limited run
// has fewer than the machine), or the KL_THREADS setting when given.
int ThreadPool::WantedSize() {
    if (int wanted = kl::GetSettings().threads; wanted > 0) return std::min(wanted, 64);
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                            : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 64);
}

ThreadPool::ThreadPool() : impl_(new Impl) {
    int helpers = WantedSize() - 1;
    for (int i = 0; i < helpers; ++i) impl_->threads.emplace_back([this, i] { impl_->Loop(i + 1); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->wake.notify_all();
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
    {
        std::lock_guard lock(impl_->mutex);
        impl_->task = &task;
        impl_->count = count;
        impl_->next.store(0, std::memory_order_relaxed);
        impl_->active = helpers;
        impl_->wanted = helpers;
        ++impl_->generation;
    }
    impl_->wake.notify_all();
    impl_->Work(0);
    std::unique_lock lock(impl_->mutex);
    impl_->done.wait(lock, [&] { return impl_->active == 0; });
    impl_->task = nullptr;
}

}  // namespace kl::d3drm
