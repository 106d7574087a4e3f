// Poses through the session service on loopback. Each copy of the program
// sends one 52-byte pose per frame to every other player, guaranteed, and
// drains what arrives on its receive thread; these benchmarks do the same
// with session objects of one process.
//
//   BM_PoseThroughput   poses per second from one copy to another, and
//                       the bytes each costs on the wire (ENet included)
//   BM_TenPlayerFrame   ten copies at 60 frames a second: the CPU each
//                       spends per frame (sending, receiving, the service
//                       thread), and its share of a 16.7 ms frame
//   BM_TenPlayerSoak    the same for KL_SOAK_SECONDS (default 10; ten
//                       minutes is 600), counting lost and reordered poses
#include <benchmark/benchmark.h>

#include <ctime>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/service.h"
#include "platform/win/win.h"
#include "tests/net/free_port.h"

namespace {

// The host opens its session under this id and the joiners search by it, so both sides must use
// the same value.
constexpr GUID kApp = {0x5BFDB060, 0x06A4, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

// Three 4-byte fields, nine floats and one more field: 12 + 36 + 4 = 52 bytes, without padding.
struct Pose {
    uint32_t type = 10, index = 0, sequence = 0;
    float values[9] = {};
    uint32_t reserved = 0;
};
// Drain recognises a pose by its size alone, so a change of layout must not pass unnoticed.
static_assert(sizeof(Pose) == 52);

// One player with its own DirectPlay object. The destructor releases a raw pointer, so a Copy must
// not be copied; StartSession keeps each one behind a unique_ptr.
struct Copy {
    LPDIRECTPLAY3A dp = nullptr;
    DPID id = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(256);
    ~Copy() {
        // Also cleans up after a Start that failed halfway; dp is still null if creation itself
        // failed.
        if (dp) dp->Close(), dp->Release();
    }
    // Connects, then creates the session as host or finds and joins one, and last creates the
    // player whose id Send uses. It returns false at the first step that fails.
    bool Start(bool host, int n) {
        if (DirectPlayCreate(nullptr, &dp, nullptr) != DP_OK) return false;
        std::vector<uint8_t> conn(sizeof(GUID) + 1);
        std::memcpy(conn.data(), &DPSPGUID_TCPIP, sizeof(GUID));
        if (dp->InitializeConnection(conn.data(), 0) != DP_OK) return false;
        DPSESSIONDESC2 d{};
        d.dwSize = sizeof d;
        d.guidApplication = kApp;
        if (host) {
            d.dwMaxPlayers = 10;
            d.lpszSessionNameA = const_cast<char*>("bench");
            if (dp->Open(&d, DPOPEN_CREATE) != DP_OK) return false;
        } else {
            GUID found{};
            bool any = false;
            // The host may not answer at once, so the search is repeated up to 20 times with a 200
            // ms timeout each, about four seconds if nothing replies.
            for (int tries = 0; tries < 20 && !any; ++tries) {
                struct Ctx { GUID* g; bool* any; } ctx{&found, &any};
                dp->EnumSessions(&d, 200,
                                 [](LPCDPSESSIONDESC2 s, LPDWORD, DWORD f, LPVOID c) -> BOOL {
                                     // On a timeout no session is described, so this test comes
                                     // before s is read. Returning FALSE ends the wait instead of
                                     // extending it.
                                     if (f & DPESC_TIMEDOUT) return FALSE;
                                     // The lambda captures nothing, as it must to convert to a
                                     // plain callback pointer, so its results travel through the
                                     // context argument.
                                     auto* x = static_cast<Ctx*>(c);
                                     *x->g = s->guidInstance, *x->any = true;
                                     // The first session found is enough, so the enumeration stops
                                     // here.
                                     return FALSE;
                                 },
                                 &ctx, 0);
            }
            if (!any) return false;
            // The application id only narrowed the search; joining needs the id of this one
            // session.
            d.guidInstance = found;
            if (dp->Open(&d, DPOPEN_JOIN) != DP_OK) return false;
        }
        std::string name = "copy" + std::to_string(n);
        DPNAME nm{sizeof nm, 0, name.data(), nullptr};
        return dp->CreatePlayer(&id, &nm, nullptr, nullptr, 0, 0) == DP_OK;
    }
    // The result is not checked here. A pose that does not arrive shows up in the receiver's
    // counts.
    void Send(Pose& p) { dp->Send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, &p, sizeof p); }
    // Drains the queue; poses go to seen (the last sequence per sender).
    template <class F>
    int Drain(F&& onPose) {
        // Empties the queue without waiting for more and returns the number of poses. Other
        // messages are taken off the queue but not counted.
        int n = 0;
        for (;;) {
            DPID from, to;
            // Receive overwrites size with the message length, so it is set back to the full
            // capacity on each turn.
            DWORD size = DWORD(buffer.size());
            HRESULT hr = dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size);
            // The message stays queued and size now holds the length it needs, so the buffer grows
            // and the same message is fetched again. Poses fit the initial 256 bytes.
            if (hr == DPERR_BUFFERTOOSMALL) {
                buffer.resize(size);
                continue;
            }
            if (hr != DP_OK) return n;
            // System messages are excluded by sender, since one of them could also be 52 bytes
            // long.
            if (from != DPID_SYSMSG && size == sizeof(Pose)) {
                Pose p;
                std::memcpy(&p, buffer.data(), sizeof p);
                onPose(from, p);
                ++n;
            }
        }
    }
};

// The port goes through the process environment, so all copies in this process share it, and it
// has to be set before they start.
void UsePort(int port) { setenv("KL_NET_PORT", std::to_string(port).c_str(), 1); }
int FreePort() { return nettest::FreeLoopbackPort(); }

// Processor time of the whole process, all threads together, so the service's work is included and
// time spent asleep is not.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Starts the host first, because the others need a session to find. An empty result means failure.
std::vector<std::unique_ptr<Copy>> StartSession(int count, int port) {
    UsePort(port);
    std::vector<std::unique_ptr<Copy>> copies;
    for (int i = 0; i < count; ++i) {
        copies.push_back(std::make_unique<Copy>());
        // Returning an empty vector destroys the copies already started, and their destructors
        // close the connections.
        if (!copies.back()->Start(i == 0, i)) return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last links settle
    // Throws away what joining left in the queues, so the benchmarks count only their own poses.
    for (auto& c : copies) c->Drain([](DPID, const Pose&) {});
    return copies;
}

void BM_PoseThroughput(benchmark::State& state) {
    auto copies = StartSession(2, FreePort());
    if (copies.empty()) return state.SkipWithError("no session");
    Copy& a = *copies[0];
    Copy& b = *copies[1];
    constexpr int kBatch = 1000;
    uint32_t sequence = 0;
    int64_t poses = 0;
    // Read after the session is up, so the traffic of joining is not charged to the poses.
    uint64_t bytes0 = kl::dplay::WireBytesSent();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            Pose p;
            p.sequence = ++sequence;
            a.Send(p);
        }
        int got = 0;
        // Drain does not block, so this loop polls. The deadline keeps a lost pose from hanging
        // the run.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got < kBatch && std::chrono::steady_clock::now() < until)
            got += b.Drain([](DPID, const Pose&) {});
        if (got < kBatch) return state.SkipWithError("poses lost");
        poses += kBatch;
    }
    state.SetItemsProcessed(poses);
    state.counters["poses_per_s"] = benchmark::Counter(double(poses), benchmark::Counter::kIsRate);
    state.counters["wire_bytes_per_pose"] = double(kl::dplay::WireBytesSent() - bytes0) / double(poses);
}
// Real time is used because delivery depends on other threads, which the calling thread's CPU time
// would miss.
BENCHMARK(BM_PoseThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten copies, frames paced at 60 a second; every copy sends a pose per frame
// and drains. Lost or reordered poses are counted per sender.
void RunFrames(benchmark::State& state, double seconds, int port) {
    constexpr int kCopies = 10;
    auto copies = StartSession(kCopies, port);
    if (copies.empty()) return state.SkipWithError("no session");
    // One row per receiver, one column per sender index. Sequences start at 1, so the initial 0
    // makes the first pose count as no loss: 1 - 0 - 1 = 0.
    std::vector<std::vector<uint32_t>> last(kCopies, std::vector<uint32_t>(64, 0));
    int64_t frames = 0, received = 0, lost = 0, reordered = 0;
    uint32_t sequence = 0;
    const auto frame = std::chrono::microseconds(16667);
    for (auto _ : state) {
        double cpu0 = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
            ++sequence;
            for (int i = 0; i < kCopies; ++i) {
                Pose p;
                p.index = uint32_t(i);
                p.sequence = sequence;
                copies[i]->Send(p);
                received += copies[i]->Drain([&](DPID, const Pose& q) {
                    uint32_t& seen = last[i][q.index % 64];
                    // After sequence 5, receiving 8 adds two lost; a repeat or an older number
                    // counts as reordered. A gap shows only when a later pose arrives, so poses
                    // still under way at the end are not counted as lost.
                    if (q.sequence <= seen) ++reordered;
                    else lost += q.sequence - seen - 1;
                    seen = q.sequence;
                });
            }
            ++frames;
            // The deadline moves by a fixed step, not from the current time, so one late frame
            // does not shift the following ones. A deadline already past makes the sleep return at
            // once.
            next += frame;
            std::this_thread::sleep_until(next);
        }
        double cpu = CpuSeconds() - cpu0;
        // For example, 0.36 s of CPU over 180 frames and ten copies is 200 us each, or 1.2 percent
        // of a frame. frames is not reset between iterations, so this relies on the single
        // iteration set at registration.
        state.counters["cpu_us_per_copy_frame"] = cpu / double(frames * kCopies) * 1e6;
        state.counters["pct_of_60fps_frame"] = cpu / double(frames * kCopies) / (1.0 / 60) * 100;
    }
    state.counters["frames"] = double(frames);
    state.counters["poses_received"] = double(received);
    state.counters["lost"] = double(lost);
    state.counters["reordered"] = double(reordered);
    // The poses are sent guaranteed, so a single lost or reordered one fails the run.
    if (lost || reordered) state.SkipWithError("poses lost or reordered");
}

void BM_TenPlayerFrame(benchmark::State& state) { RunFrames(state, 3.0, FreePort()); }
// One iteration already lasts three seconds, so the library must not repeat it. The loop mostly
// sleeps, hence real time.
BENCHMARK(BM_TenPlayerFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TenPlayerSoak(benchmark::State& state) {
    const char* s = std::getenv("KL_SOAK_SECONDS");
    // At 60 frames a second, a setting of 600 comes to about 36,000 frames.
    RunFrames(state, s ? std::atof(s) : 10.0, FreePort());
}
BENCHMARK(BM_TenPlayerSoak)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
