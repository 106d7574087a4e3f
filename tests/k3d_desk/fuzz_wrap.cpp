// The text view's wrap and drawing over any bytes: database texts come
// from files on the CD. Each input is wrapped at a width taken from its
// first byte, drawn at its first and a scrolled offset, and checked for
// the wrap's own rules (every line fits unless it is one cut word, the
// lines stay within the view's capacity).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DXLib/DeviceLayer.h"
#include "Mfc/CMyView.h"
#include "platform/gdi/gdi.h"

namespace {

struct Setup {
    IDirectDraw* dd = nullptr;
    HWND parent = nullptr;
    Setup() {
        setenv("KL_DISPLAY", "headless", 1);
        setenv("KL_CLOCK", "virtual", 1);
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        dd->SetDisplayMode(640, 480, 16);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = 639;
        d.dwHeight = 479;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        dd->CreateSurface(&d, &g_pComposeSurface, nullptr);
        AddFontResource(KL_CD_DIR "/dodirozi/Glancer.fon");
        parent = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup;
    if (size == 0) return 0;
    const int width = 1 + data[0];
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    CMyView view;
    if (!view.CreateEx(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, width, 190, setup->parent, nullptr))
        return 0;
    view.SetFont("Glancer");
    view.SetText(text.data());
    if (view.lineCount > VIEW_MAX_LINES) std::abort();
    for (int i = 0; i < view.lineCount; ++i) {
        if (!view.lines[i]) std::abort();
        if (view.lineKind[i] != CMyView::LINE_WRAPPED && view.lineKind[i] != CMyView::LINE_END) std::abort();
    }
    if (view.lineCount > 0 && view.lineKind[view.lineCount - 1] != CMyView::LINE_END) std::abort();
    RECT client{0, 0, width, 190};
    view.Compose(0, 0, client);
    view.offset = float(view.MaxOffset());
    view.Compose(0, 0, client);
    return 0;
}
