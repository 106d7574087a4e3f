// The rasteriser's workers: one persistent thread per core this process may
// run on (its affinity, so a pinned run gets what it is pinned to; the
// KL_THREADS setting overrides it) beyond the caller's own, started on first
// use and joined at exit. Run hands out task
// numbers until none is left; the calling thread works too, and Run returns
// when every task is done. Never visible above the renderer.
#pragma once

#include <functional>

namespace kl::d3drm {

class ThreadPool {
public:
    static ThreadPool& Get();
    // Threads that take part in Run, the caller included (at least 1).
    int Workers() const;
    // The size a pool made now would have: KL_THREADS, else the cores the
    // calling thread may run on; 1 to 64.
    static int WantedSize();
    // Limits the threads used (benchmarks compare 1 to all); 0 = all cores.
    void SetLimit(int threads);
    // Calls task(index, worker) for every index in [0, count); worker is in
    // [0, Workers()). Runs from several threads take turns; a task must not
    // call Run itself.
    void Run(int count, const std::function<void(int index, int worker)>& task);

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

private:
    ThreadPool();
    struct Impl;
    Impl* impl_;
};

}  // namespace kl::d3drm
