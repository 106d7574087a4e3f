// The screen framebuffer and the DCs of windows: GetDC, GetWindowDC,
// ReleaseDC, BeginPaint and EndPaint draw into the screen at the window's
// place, clipped to the window and its ancestors; releasing such a DC shows
// the screen.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/backend/display.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/win/window_shared.h"

namespace kl::gdi {
namespace {

// Keeps one framebuffer for the process and gives windows device contexts that draw straight into
// it. Screen compares the buffer with the display's mode and reallocates on a difference, so
// callers reach the pixels through it rather than through the buffer itself. WindowDc sets a DC's
// origin from the window's rectangle and its bounds from the part that can be seen. BeginPaint
// narrows those bounds to the update area, and ReleaseDC ends the cycle by deleting the DC and
// passing the finished frame to the display.
struct ScreenBuffer {
    std::vector<uint8_t> pixels;
    // Storage for 8-bit modes; at other depths target.palette is null and these entries go unused.
    std::array<uint32_t, 256> palette{};
    PixelTarget target;
};

ScreenBuffer& Buffer() {
    static ScreenBuffer screen;
    return screen;
}

// Depths outside the list fall back to 16, so a mode of 4 bits gets a 16-bit framebuffer.
int SupportedBits(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32 ? bits : 16; }

void Allocate(ScreenBuffer& s, int width, int height, int bits) {
    width = std::clamp(width, 1, 8192);
    height = std::clamp(height, 1, 8192);
    bits = SupportedBits(bits);
    PixelFormat format = FormatForBits(bits);
    // Rows are padded to a multiple of four bytes: 801 pixels at 24 bits take 2403 bytes and get a
    // pitch of 2404.
    const int pitch = ((width * format.BytesPerPixel()) + 3) & ~3;
    s.pixels.assign(size_t(pitch) * size_t(height), 0);
    // The pointer is taken after assign, which may move the storage.
    s.target.bits = s.pixels.data();
    s.target.width = width;
    s.target.height = height;
    s.target.pitch = pitch;
    s.target.format = format;
    if (bits == 8) {
        // Until someone sets the screen's palette: three bits of red and
        // green, two of blue.
        for (int i = 0; i < 256; ++i) {
            // Each field is stretched to 0..255: index 73 (binary 010 010 01) gives red 72, green
            // 72 and blue 85.
            const uint32_t r = ((i >> 5) & 7) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
            s.palette[size_t(i)] = (r << 16) | (g << 8) | b;
        }
        s.target.palette = s.palette.data();
        s.target.paletteSize = 256;
    } else {
        s.target.palette = nullptr;
        s.target.paletteSize = 0;
    }
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // An empty overlap becomes all zeros, so later intersections with it stay empty too.
    if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
    return r;
}

// A null hwnd means the whole screen. For a window whose geometry can't be found the result is
// null, and the DC is dropped before AddDc registers it.
HDC WindowDc(HWND hwnd) {
    auto dc = std::make_unique<Dc>();
    dc->type = DcType::Window;
    dc->target = Screen();
    dc->window = hwnd;
    dc->showOnRelease = true;
    const RECT whole{0, 0, dc->target.width, dc->target.height};
    if (!hwnd) {
        dc->bounds = whole;
        return AddDc(std::move(dc));
    }
    RECT screenRect{}, visible{};
    if (!WindowGeometry(hwnd, screenRect, visible)) return nullptr;
    // The origin is the window's real corner, even when that lies off the screen; the bounds alone
    // are cut to the framebuffer.
    dc->origin = POINT{screenRect.left, screenRect.top};
    dc->bounds = Intersect(visible, whole);
    return AddDc(std::move(dc));
}

}  // namespace

// The screen follows the display's mode, whoever changed it (DirectDraw,
// ChangeDisplaySettings): a new mode gives a new, black framebuffer.
PixelTarget& Screen() {
    ScreenBuffer& s = Buffer();
    int w = 0, h = 0, bits = 0;
    kl::display::GetMode(w, h, bits);
    // The first call finds no bits and allocates. The depth is compared after SupportedBits
    // because Allocate stores the substituted depth; a plain comparison would clear the screen on
    // each call in such a mode.
    if (!s.target.bits || w != s.target.width || h != s.target.height ||
        SupportedBits(bits) != s.target.format.bitsPerPixel)
        Allocate(s, w, h, bits);
    return s.target;
}

void SetScreenMode(int width, int height, int bitsPerPixel) {
    kl::display::SetMode(width, height, bitsPerPixel);
    // The mode is read back rather than assumed from the arguments. Allocate then runs
    // unconditionally, so setting the same mode again still blacks the screen.
    int w = 0, h = 0, bits = 0;
    kl::display::GetMode(w, h, bits);
    Allocate(Buffer(), w, h, bits);
}

void ShowScreen() {
    const PixelTarget& t = Screen();
    kl::display::FrameView frame;
    frame.pixels = t.bits;
    frame.width = t.width;
    frame.height = t.height;
    frame.pitch = t.pitch;
    frame.layout.bitsPerPixel = t.format.bitsPerPixel;
    frame.layout.rMask = t.format.rMask;
    frame.layout.gMask = t.format.gMask;
    frame.layout.bMask = t.format.bMask;
    frame.layout.palette = t.palette;
    kl::display::Show(frame);
    kl::win::NoteScreenShown();
}

bool WindowGeometry(HWND hwnd, RECT& screenRect, RECT& visible) {
    if (!kl::win::ScreenRect(hwnd, screenRect)) return false;
    // A hidden window still succeeds and reports its rectangle, but with an empty visible part, so
    // its DC draws nothing.
    visible = kl::win::IsShown(hwnd) ? screenRect : RECT{0, 0, 0, 0};
    // Each ancestor cuts the visible part further: a child spanning x 100 to 300 in a parent
    // ending at 200 keeps 100 to 200.
    for (HWND p = kl::win::ParentOf(hwnd); p; p = kl::win::ParentOf(p)) {
        RECT pr{};
        if (!kl::win::ScreenRect(p, pr)) break;
        visible = Intersect(visible, pr);
    }
    return true;
}

}  // namespace kl::gdi

using namespace kl::gdi;

HDC GetDC(HWND hwnd) { return WindowDc(hwnd); }

HDC GetWindowDC(HWND hwnd) { return WindowDc(hwnd); }

int ReleaseDC(HWND, HDC hdc) {
    Dc* dc = FindDc(hdc);
    if (!dc || dc->type != DcType::Window) return 0;
    // Read before DeleteDC, since dc must not be used afterwards.
    const bool show = dc->showOnRelease;
    DeleteDC(hdc);
    if (show) ShowScreen();
    return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    HDC hdc = WindowDc(hwnd);
    Dc* dc = FindDc(hdc);
    if (!dc) return nullptr;
    RECT update{0, 0, 0, 0};
    bool erase = false;
    kl::win::TakeUpdateRect(hwnd, update, erase);
    // The update rectangle is relative to the window and is shifted for clipping: 10 to 50 with an
    // origin of 200 becomes 210 to 250. rcPaint keeps the unshifted values.
    const RECT onScreen{update.left + dc->origin.x, update.top + dc->origin.y, update.right + dc->origin.x,
                        update.bottom + dc->origin.y};
    // Narrowed before WM_ERASEBKGND is sent, so the erase is held to the update area as well.
    dc->bounds = Intersect(dc->bounds, onScreen);
    dc->ClipChanged();
    paint->hdc = hdc;
    paint->rcPaint = update;
    paint->fErase = erase ? TRUE : FALSE;
    // The background is erased before painting, as the window asked.
    if (erase && SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0))
        paint->fErase = FALSE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    // Releasing the DC is also what shows the painted result.
    return ReleaseDC(hwnd, paint->hdc) ? TRUE : FALSE;
}
