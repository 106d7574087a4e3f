// Threads, events, waits, critical sections, interlocked counters and the
// Global* memory calls.
//
// Every waitable object keeps its state under one mutex shared by all of
// them, and every change wakes one shared condition variable: a wait for
// several objects then needs nothing more than a wait for one.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/kernel_internal.h"
#include "platform/win/win.h"

namespace kl::win {

namespace {

// Runs threads and events as waitable objects, and adds critical sections, atomic counters and
// sized memory blocks. Handles lead to shared objects whose state is read and changed under
// g_waitMutex. SetEvent, ResumeThread and a finishing thread change that state, then notify
// g_waitCv, and WaitFor checks its objects again after each wake-up. Critical sections use their
// own mutexes and take no part in these waits.
std::mutex g_waitMutex;
std::condition_variable g_waitCv;
// Threads created and not yet finished, including those still suspended.
std::atomic<int> g_liveThreads{0};

struct Waitable : KernelObject {
    // Under g_waitMutex: is it signalled, and taking it (auto-reset).
    virtual bool Signalled() const = 0;
    // Does nothing by default, so a finished thread satisfies any number of waits.
    virtual void Consume() {}
};

struct EventObject : Waitable {
    bool manual = false;
    bool state = false;
    bool Signalled() const override { return state; }
    void Consume() override {
        if (!manual) state = false;
    }
};

struct ThreadObject : Waitable {
    bool done = false;
    // False holds the new thread back before its start routine, until ResumeThread sets it.
    bool started = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD id = 0;
    bool Signalled() const override { return done; }
};

// Checks first and sleeps after, so objects already signalled succeed even with ms 0. The wait
// releases the mutex while sleeping, which lets other threads change the state.
DWORD WaitFor(const std::vector<std::shared_ptr<Waitable>>& objects, bool all, DWORD ms) {
    std::unique_lock lock(g_waitMutex);
    // Fixed once, so wake-ups meant for other objects do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (all) {
            bool every = true;
            for (auto& o : objects) every = every && o->Signalled();
            if (every) {
                // Nothing is consumed until all are signalled together; a wait that times out
                // leaves auto-reset events set.
                for (auto& o : objects) o->Consume();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins and only that object is consumed: with objects 1 and
            // 2 set, the result is WAIT_OBJECT_0 + 1 and object 2 stays set.
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->Signalled()) {
                    objects[i]->Consume();
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
                }
            }
        }
        if (ms == 0) return WAIT_TIMEOUT;
        if (ms == INFINITE) {
            g_waitCv.wait(lock);
        } else if (g_waitCv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the state may have changed as time ran out.
            ms = 0;
        }
    }
}

}  // namespace

int LiveThreads() { return g_liveThreads.load(); }

}  // namespace kl::win

using namespace kl::win;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
    if (!start) return Fail(ERROR_INVALID_PARAMETER, "CreateThread: no start routine"), nullptr;
    auto t = std::make_shared<ThreadObject>();
    static std::atomic<DWORD> nextId{1000};
    t->id = nextId++;
    // Needs no lock: neither the handle nor the thread exists yet.
    t->started = !(flags & CREATE_SUSPENDED);
    if (threadId) *threadId = t->id;
    HANDLE h = AddHandle(t);
    // Counted before the thread exists, so its own decrement cannot come first.
    ++g_liveThreads;
    try {
        // The lambda holds its own reference to the object, so closing the handle does not destroy
        // state the running thread still needs.
        std::thread([t, start, param] {
            {
                std::unique_lock lock(g_waitMutex);
                // A suspended thread does exist, but it parks here. The predicate also covers a
                // ResumeThread that came before this wait.
                g_waitCv.wait(lock, [&] { return t->started; });
            }
            // Runs without the mutex; holding it would block every wait and event call until the
            // routine returned.
            DWORD code = start(param);
            {
                std::lock_guard lock(g_waitMutex);
                // Stored under the same lock as done, so whoever sees the thread finished also
                // reads its final code.
                t->exitCode = code;
                t->done = true;
            }
            --g_liveThreads;
            g_waitCv.notify_all();
        }).detach();
    } catch (...) {
        // The std::thread constructor throws when no thread can be started; the count and the
        // handle are taken back.
        --g_liveThreads;
        RemoveHandle(h);
        return Fail(ERROR_NOT_ENOUGH_MEMORY, "CreateThread: no thread"), nullptr;
    }
    return h;
}

// Gives STILL_ACTIVE until the thread ends; a routine that returns that same value cannot be told
// apart from a running one.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD code) {
    auto t = FindHandleAs<ThreadObject>(thread);
    if (!t || !code) return Fail(ERROR_INVALID_HANDLE), FALSE;
    std::lock_guard lock(g_waitMutex);
    *code = t->exitCode;
    return TRUE;
}

// Only checks the handle; no priority is changed.
BOOL SetThreadPriority(HANDLE thread, int) { return FindHandleAs<ThreadObject>(thread) || thread == GetCurrentThread(); }

DWORD ResumeThread(HANDLE thread) {
    auto t = FindHandleAs<ThreadObject>(thread);
    if (!t) return Fail(ERROR_INVALID_HANDLE), 0xFFFFFFFFu;
    DWORD was;
    {
        std::lock_guard lock(g_waitMutex);
        // Suspension is a flag, not a count: the first call on a suspended thread returns 1, later
        // ones 0.
        was = t->started ? 0 : 1;
        t->started = true;
    }
    g_waitCv.notify_all();
    return was;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// A fixed marker value, the same in every thread, not an entry made by AddHandle.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// The name is ignored, so two calls with the same name make two separate events.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    auto e = std::make_shared<EventObject>();
    e->manual = manualReset;
    e->state = initialState;
    return AddHandle(std::move(e));
}

BOOL SetEvent(HANDLE event) {
    auto e = FindHandleAs<EventObject>(event);
    if (!e) return Fail(ERROR_INVALID_HANDLE, "SetEvent: not an event"), FALSE;
    {
        std::lock_guard lock(g_waitMutex);
        e->state = true;
    }
    // All waiters wake, but an auto-reset event satisfies just the first to consume it; the others
    // sleep again. Setting it twice before a wait counts once.
    g_waitCv.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = FindHandleAs<EventObject>(event);
    if (!e) return Fail(ERROR_INVALID_HANDLE, "ResetEvent: not an event"), FALSE;
    std::lock_guard lock(g_waitMutex);
    // No notify is needed, as clearing an event cannot complete a wait.
    e->state = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) { return WaitForMultipleObjects(1, &handle, FALSE, ms); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return Fail(ERROR_INVALID_PARAMETER), WAIT_FAILED;
    // These references keep the objects alive if a handle is closed during the wait.
    std::vector<std::shared_ptr<Waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto w = FindHandleAs<Waitable>(handles[i]);
        if (!w) return Fail(ERROR_INVALID_HANDLE, "WaitForMultipleObjects: handle %u cannot be waited on", i), WAIT_FAILED;
        objects.push_back(std::move(w));
    }
    return WaitFor(objects, waitAll, ms);
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs) cs->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs) return;
    // Deleting null is harmless, so a second call does nothing. Afterwards Enter and Leave skip
    // the lock and TryEnter answers FALSE.
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    // The owning thread succeeds again, and each success needs its own LeaveCriticalSection.
    return cs && cs->impl && static_cast<std::recursive_mutex*>(cs->impl)->try_lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

// Increment and decrement return the new value, while InterlockedExchange returns the old one.
LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }

// ---- memory --------------------------------------------------------------

namespace {
// A block keeps its size in front of the bytes handed out.
struct alignas(16) BlockHeader {
    size_t size;
};
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // The limit of 2 GiB also keeps the header addition below from overflowing.
    if (bytes > (size_t(1) << 31)) return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
    h->size = bytes;
    if (flags & GMEM_ZEROINIT) std::memset(h + 1, 0, bytes);
    // The header takes 16 bytes, so the caller's address keeps malloc's 16-byte alignment.
    // GlobalFree and GlobalSize step back by one header, so they accept only this exact address.
    return h + 1;
}

LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // no lock count is kept: "unlocked"

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (mem) std::free(static_cast<BlockHeader*>(mem) - 1);
    return nullptr;
}

size_t GlobalSize(HGLOBAL mem) { return mem ? (static_cast<BlockHeader*>(mem) - 1)->size : 0; }
