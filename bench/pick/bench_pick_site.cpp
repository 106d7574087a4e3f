// The look mode's picks on the whole demo site, loaded by the program's own
// scene assembly: what lies under the cursor (PickInfoId, run every frame
// while CTRL is held) and the point to lock on (PickPoint), for cursor
// positions spread over a 640x480 view, from the start and from three
// places along the main axis.
#include <benchmark/benchmark.h>

#include <vector>

#include "CFrame/CFrame.h"
#include "Camera.h"
#include "DInput.h"
#include "DMain.h"
#include "Globals.h"
#include "tests/support/scene_frames.h"

namespace {

struct Site {
    Site() {
        kltest::CreateSceneFramesIn(KL_CD_DIR "/dodirozi");
        CreateRecord(g_pScene, &g_pSceneRecord);
        ok = AssembleScene();
        // The view of the display set-up at 640x480: front 0.08, field 0.04.
        g_fFrontPlane = 0.08f;
        g_fPlanePerPixelX = 2 * 0.04f * 640 / 480 / 640;
        g_fPlanePerPixelY = -2 * 0.04f / 480;
    }
    bool ok = false;
};

// Where the visitor stands (eye height over the paving), facing +x or +z.
struct Place {
    float x, y, z, dx, dz;
};
const Place kPlaces[] = {{5.7f, 0.745f, 28.35f, 1, 0},
                         {30.0f, 0.75f, 36.0f, 0, 1},
                         {30.0f, 0.75f, 70.0f, 0, 1},
                         {30.0f, 0.75f, 100.0f, 0, 1}};

// Cursor positions over the view, pixels from its centre.
std::vector<POINT> Cursors() {
    std::vector<POINT> c;
    for (int y = -200; y <= 200; y += 50)
        for (int x = -300; x <= 300; x += 75) c.push_back({x, y});
    return c;
}

template <class Pick>
void Run(benchmark::State& state, Pick pick) {
    static Site site;
    if (!site.ok) {
        state.SkipWithError("the demo site did not assemble");
        return;
    }
    const Place& p = kPlaces[state.range(0)];
    g_pBody->SetPosition(g_pScene, p.x, p.y, p.z);
    g_pBody->SetOrientation(g_pScene, p.dx, 0, p.dz, 0, 1, 0);
    g_pCamera->SetOrientation(g_pBody, 0, 0, 1, 0, 1, 0);
    const std::vector<POINT> cursors = Cursors();
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const POINT& c = cursors[i++ % cursors.size()];
        found += pick(int(c.x), int(c.y)) ? 1 : 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The share of the cursor positions with something under them.
    state.counters["found"] = double(found) / double(i ? i : 1);
}

void BM_SitePickInfoId(benchmark::State& state) { Run(state, [](int x, int y) { return PickInfoId(x, y) != 0; }); }
void BM_SitePickPoint(benchmark::State& state) {
    Run(state, [](int x, int y) {
        D3DVECTOR p = PickPoint(x, y);
        return p.x != 0 || p.y != 0 || p.z != 0;
    });
}
BENCHMARK(BM_SitePickInfoId)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SitePickPoint)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
