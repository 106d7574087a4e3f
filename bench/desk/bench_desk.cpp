// The desk at 1024x768x16 over a frozen frame, with the demo CD's taskbar,
// stele, buttons and help text: a Present of the whole screen (every
// window recomposed, both masked blends, the text, the copy to the
// primary), and one step of the stele's slide-in (the dialog moved and the
// union of its old and new places presented). Target: the slide-in at 60
// steps a second or more on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DXLib/DeviceLayer.h"
#include "Globals.h"
#include "LoadDBFile/Loadxdb.h"
#include "Mfc/CWinDesk.h"
#include "Mfc/CWinMain.h"
#include "platform/ddraw/ddraw.h"

namespace {

struct Desk {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* back = nullptr;
    CWinDesk* desk = nullptr;

    Desk() {
        setenv("KL_DISPLAY", "headless", 1);
        SetCurrentDirectory(KL_CD_DIR "/dodirozi");
        AddFontResource("Glancer.fon");
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        dd->SetDisplayMode(1024, 768, 16);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        dd->CreateSurface(&d, &primary, nullptr);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = 1024;
        d.dwHeight = 768;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        dd->CreateSurface(&d, &back, nullptr);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = 0x4A69;
        back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        g_dl.lpDD = dd;
        g_dl.lpFrontBuffer = primary;
        g_dl.lpBackBuffer = back;
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        g_nScreenDepth = 16;
        g_fUiScaleX = g_fUiScaleY = 1.6f;
        std::strcpy(g_infoText, "Kelmora.\r\n");
        for (int i = 0; i < 40; ++i)
            std::strcat(g_infoText, "A paragraph of the help text, long enough to wrap over two lines of the stele.\r\n");
        g_pMainWnd = new CWinMain;
        g_pMainWnd->CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(0), "Kelmora3D", WS_POPUP | WS_VISIBLE, 0, 0, 640,
                             480, nullptr, nullptr);
        desk = new CWinDesk;
        g_pRootWindow = desk;
        desk->Create();  // slides the stele in once
    }
};

Desk& TheDesk() {
    static Desk* d = new Desk;
    return *d;
}

void BM_PresentFullScreen(benchmark::State& state) {
    Desk& d = TheDesk();
    for (auto _ : state) d.desk->Present();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentFullScreen)->Unit(benchmark::kMillisecond);

void BM_SlideInStep(benchmark::State& state) {
    Desk& d = TheDesk();
    CMyDialog& dialog = d.desk->dialog;
    RECT r;
    dialog.GetWindowRect(&r);
    const float W = float(r.right - r.left);
    int t = 0;
    for (auto _ : state) {
        RECT old, now, both;
        dialog.GetWindowRect(&old);
        const int x = int(std::trunc(620.0f * g_fUiScaleX - std::pow(0.002f * float(t), 0.3f) * W));
        dialog.SetWindowPos(nullptr, x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_SHOWWINDOW);
        dialog.GetWindowRect(&now);
        UnionRect(&both, &old, &now);
        g_pRootWindow->Present(&both);
        t = (t + 5) % 500;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SlideInStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
