// RenderFrame of the walkthrough on the demo CD, headless, at 640x480,
// 800x600 and 1024x768 (16-bit), with the statistics overlay off and on,
// along a fixed walk through the site. Reports the median frame rate of
// the walk and the share of the frame spent in each pass and overlay;
// over_budget is 1 when a part outside the three passes takes more than
// 10 percent of the frame.
//
// Every row runs at each thread count of the renderer: 1, 2, 4 and the cores
// this process may use, or the counts given. Pin the run (taskset -c 0,1)
// to measure a two-core machine.
//
// Run: bench_frame [--threads=N,M,...] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "DInput.h"
#include "DMain.h"
#include "DSound/DxSound.h"
#include "DXLib/DeviceLayer.h"
#include "HFrame.h"
#include "Mfc/CWinMain.h"
#include "platform/core/runtime.h"
#include "platform/d3drm/render/raster/thread_pool.h"

namespace {

struct Pose {
    float x, y, z, heading;  // heading: radians from +x towards +z
};

// From the gate along the main axis and back, looking about.
std::vector<Pose> Walk() {
    std::vector<Pose> path;
    for (int i = 0; i < 80; ++i) {
        float t = float(i) / 79.0f;
        float along = t < 0.5f ? t * 2.0f : (1.0f - t) * 2.0f;
        float heading = 0.6f * std::sin(t * 6.2831853f * 2.0f) + (t < 0.5f ? 0.0f : 3.1415927f);
        path.push_back({5.7f + 40.0f * along, 0.75f, 28.35f + 2.0f * std::sin(t * 9.0f), heading});
    }
    return path;
}

bool SelectMode(int width, int height) {
    for (int i = 0; i < g_dl.nModes; ++i) {
        const DLMode& m = g_dl.modes[i];
        if (m.w == width && m.h == height && m.bpp == 16) {
            if (!DL_FullScreen(i)) return false;
            ApplyRenderSettings();
            LoadMapImage();
            ApplyViewSize();
            g_rebuildImpostors = true;
            return true;
        }
    }
    return false;
}

void BM_Frame(benchmark::State& state) {
    int width = int(state.range(0)), height = width * 3 / 4;
    g_bShowStatistics = state.range(1) != 0;
    kl::d3drm::ThreadPool::Get().SetLimit(int(state.range(2)));
    if (!SelectMode(width, height)) {
        state.SkipWithError("mode not offered");
        return;
    }
    const std::vector<Pose> path = Walk();
    auto place = [](const Pose& p) {
        g_pBody->SetPosition(g_pScene, p.x, p.y, p.z);
        g_pBody->SetOrientation(g_pScene, std::cos(p.heading), 0.0f, std::sin(p.heading), 0.0f, 1.0f, 0.0f);
    };
    // One walk untimed: impostors of the new mode are built and caches filled.
    for (const Pose& p : path) {
        place(p);
        RenderFrame();
    }
    LONGLONG frequency = 1;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> frameSeconds;
    FrameTimings sum{};
    for (auto _ : state) {
        double pathSeconds = 0;
        for (const Pose& p : path) {
            place(p);
            RenderFrame();
            const FrameTimings& t = g_frameTimings;
            sum.prepare += t.prepare;
            sum.scenePass += t.scenePass;
            sum.skyPass += t.skyPass;
            sum.landPass += t.landPass;
            sum.statistics += t.statistics;
            sum.chat += t.chat;
            sum.present += t.present;
            sum.total += t.total;
            double s = double(t.total) / double(frequency);
            frameSeconds.push_back(s);
            pathSeconds += s;
        }
        state.SetIterationTime(pathSeconds);
    }
    std::sort(frameSeconds.begin(), frameSeconds.end());
    double median = frameSeconds.empty() ? 0 : frameSeconds[frameSeconds.size() / 2];
    double total = double(std::max<LONGLONG>(1, sum.total));
    auto share = [&](LONGLONG v) { return double(v) / total; };
    state.counters["fps_median"] = median > 0 ? 1.0 / median : 0;
    state.counters["scene"] = share(sum.scenePass);
    state.counters["sky"] = share(sum.skyPass);
    state.counters["land"] = share(sum.landPass);
    state.counters["prepare"] = share(sum.prepare);
    state.counters["statistics"] = share(sum.statistics);
    state.counters["chat"] = share(sum.chat);
    state.counters["present"] = share(sum.present);
    double worst = std::max({share(sum.prepare), share(sum.statistics), share(sum.chat), share(sum.present)});
    state.counters["over_budget"] = worst > 0.10 ? 1 : 0;
    state.SetItemsProcessed(int64_t(frameSeconds.size()));
}

// Thread counts of the rows: --threads=N,M,... or 1, 2, 4 and the cores.
std::vector<int64_t> ThreadCounts(int& argc, char** argv) {
    std::vector<int64_t> counts;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        for (const char* p = argv[i] + 10; *p;) {
            if (int t = std::atoi(p); t > 0) counts.push_back(t);
            const char* comma = std::strchr(p, ',');
            p = comma ? comma + 1 : p + std::strlen(p);
        }
    }
    argc = kept;
    if (counts.empty()) {
        cpu_set_t set;
        int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                : int(std::thread::hardware_concurrency());
        for (int t : {1, 2, 4, cores})
            if (t <= cores && std::find(counts.begin(), counts.end(), t) == counts.end()) counts.push_back(t);
    }
    return counts;
}

// The walkthrough's display and scene, set up as at start-up.
bool StartWalkthrough(CWinMain*& window) {
    std::string appDir = std::string(KL_CD_DIR) + "/dodirozi";
    if (!SetCurrentDirectory(appDir.c_str())) return false;
    lstrcpyn(g_szAppDir, appDir.c_str(), MAX_PATH);
    window = new CWinMain;
    if (!window->CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), "Kelmora3D",
                          WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr))
        return false;
    return SetUpDisplay(nullptr, SW_SHOW, window->m_hWnd);
}

}  // namespace

int main(int argc, char** argv) {
    auto home = std::filesystem::temp_directory_path() / ("kl_bench_frame_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("KL_HOME", home.c_str(), 1);
    setenv("KL_DISPLAY", "headless", 1);
    kl::ReloadSettings();
    std::vector<int64_t> threads = ThreadCounts(argc, argv);
    benchmark::RegisterBenchmark("BM_Frame", BM_Frame)
        ->ArgNames({"width", "stats", "threads"})
        ->ArgsProduct({{640, 800, 1024}, {0, 1}, threads})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    CWinMain* window = nullptr;
    if (!StartWalkthrough(window)) {
        std::fprintf(stderr, "bench_frame: the walkthrough's display could not be set up\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bSceneReady = false;
    if (g_pSceneRecord) DestroyRecordTree(g_pSceneRecord);
    g_pSceneRecord = nullptr;
    ReleaseScene();
    ReleaseInput();
    ReleaseSound();
    TearDownDisplay();
    window->DestroyWindow();
    delete window;
    std::filesystem::remove_all(home);
    return 0;
}
