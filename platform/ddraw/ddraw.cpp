// The DirectDraw object, palettes, clippers, pixel formats and the display
// state they share. Surfaces live in surface.cpp.
#include <algorithm>
#include <cstring>

#include "platform/ddraw/objects.h"
#include "platform/ddraw/surface_shared.h"
#include "platform/core/runtime.h"

namespace kl::ddraw {

namespace {

// Raised by each ChangeMode call, even when the mode asked for equals the current one. Compare a
// stored value with it for inequality; the number itself means nothing more.
uint32_t g_generation = 0;
// One slot for the whole process. While it is null, ExtraInterface answers null for every
// interface id; setting a new hook replaces the old one.
DirectDrawInterfaceHook g_interfaceHook = nullptr;

// The top byte, 0xFF000000, is not accepted, so ParseFormat refuses a 32-bit format that keeps a
// colour there.
bool IsByteMask(uint32_t m) { return m == 0xFF || m == 0xFF00 || m == 0xFF0000; }

}  // namespace

// ---- formats ---------------------------------------------------------------

gdi::PixelFormat ModeFormat(int bpp) {
    gdi::PixelFormat f;
    f.bitsPerPixel = bpp;
    f.aMask = 0;
    // Depth 15 stands for 5-5-5 inside this code, although such pixels fill 16 bits. Depths 24 and
    // 32 share the default masks, and so would any unlisted depth: the argument is not checked
    // here.
    switch (bpp) {
        case 8: f.rMask = f.gMask = f.bMask = 0; break;
        case 15: f.rMask = 0x7C00; f.gMask = 0x03E0; f.bMask = 0x001F; break;
        case 16: f.rMask = 0xF800; f.gMask = 0x07E0; f.bMask = 0x001F; break;
        default: f.rMask = 0xFF0000; f.gMask = 0x00FF00; f.bMask = 0x0000FF; break;
    }
    return f;
}

// The reverse of ParseFormat. The whole structure is cleared first, so fields that a kind of
// format does not use read as zero.
void DescribeFormat(const gdi::PixelFormat& f, bool zbuffer, DDPIXELFORMAT& out) {
    std::memset(&out, 0, sizeof(out));
    out.dwSize = sizeof(DDPIXELFORMAT);
    if (zbuffer) {
        out.dwFlags = DDPF_ZBUFFER;
        out.dwZBufferBitDepth = kZBufferBits;
        out.dwZBitMask = 0xFFFF;
        return;
    }
    out.dwFlags = DDPF_RGB;
    // Callers know no depth of 15. A 5-5-5 format goes out as 16 bits with red mask 0x7C00, and
    // ParseFormat turns that pair back into 15.
    out.dwRGBBitCount = f.bitsPerPixel == 15 ? 16 : f.bitsPerPixel;
    if (f.Indexed()) {
        out.dwFlags |= DDPF_PALETTEINDEXED8;
        return;
    }
    out.dwRBitMask = f.rMask;
    out.dwGBitMask = f.gMask;
    out.dwBBitMask = f.bMask;
    out.dwRGBAlphaBitMask = f.aMask;
}

// Returns false for formats that are not offered. By then out may already be overwritten, as with
// bad 32-bit masks, so use it only after true. The zbuffer flag is set on every path.
bool ParseFormat(const DDPIXELFORMAT& in, gdi::PixelFormat& out, bool& zbuffer) {
    zbuffer = false;
    // Tested before the colour flags, so a z-buffer description succeeds or fails on its depth
    // alone. The format borrows the two-byte size of 16-bit colour and drops the masks, since
    // depth values have no colour parts.
    if (in.dwFlags & DDPF_ZBUFFER) {
        if (in.dwZBufferBitDepth != kZBufferBits) return false;
        zbuffer = true;
        out = ModeFormat(16);
        out.rMask = out.gMask = out.bMask = 0;
        return true;
    }
    if (in.dwFlags & (DDPF_FOURCC | DDPF_PALETTEINDEXED4 | DDPF_ALPHAPIXELS)) return false;
    if (in.dwFlags & DDPF_PALETTEINDEXED8) {
        // A bit count of 0 passes because the flag already says 8 bits; any other count
        // contradicts it.
        if (in.dwRGBBitCount != 8 && in.dwRGBBitCount != 0) return false;
        out = ModeFormat(8);
        return true;
    }
    if (!(in.dwFlags & DDPF_RGB)) return false;
    uint32_t r = in.dwRBitMask, g = in.dwGBitMask, b = in.dwBBitMask;
    bool noMasks = r == 0 && g == 0 && b == 0;
    switch (in.dwRGBBitCount) {
        case 16:
            // Sixteen bits without masks means 5-6-5, so a caller who wants 5-5-5 must spell out
            // its masks. Any other 16-bit layout, 4-4-4 for instance, is refused.
            if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) out = ModeFormat(15);
            else if (noMasks || (r == 0xF800 && g == 0x07E0 && b == 0x001F)) out = ModeFormat(16);
            else return false;
            return true;
        case 24:
        case 32:
            out = ModeFormat(int(in.dwRGBBitCount));
            if (!noMasks) {
                // The three masks must be different whole bytes, but their order is free: red
                // 0x0000FF with blue 0xFF0000 is taken and kept as given. If two colours shared a
                // byte, the pixel could not hold both.
                if (!IsByteMask(r) || !IsByteMask(g) || !IsByteMask(b) || r == g || g == b || r == b) return false;
                out.rMask = r;
                out.gMask = g;
                out.bMask = b;
            }
            return true;
        default:
            return false;
    }
}

// The bits of a pixel that carry meaning, in the form the blit loops take as keyMask. For 5-5-5
// this is 0x7FFF, which leaves out the unused top bit.
uint32_t ColorMask(const gdi::PixelFormat& f) {
    switch (f.bitsPerPixel) {
        case 8: return 0xFF;
        case 15: return 0x7FFF;
        case 16: return 0xFFFF;
        case 24: return 0xFFFFFF;
        // With the usual 32-bit masks the result is 0xFFFFFF, so the fourth byte does not count.
        // Without any masks every bit counts; a mask of 0 would make each pixel equal to each
        // colour key once both were masked.
        default: return (f.rMask | f.gMask | f.bMask | f.aMask) ? (f.rMask | f.gMask | f.bMask | f.aMask) : 0xFFFFFFFF;
    }
}

// Indexed formats of equal depth match without a look at their palettes. For the rest the colour
// masks decide, and aMask is not compared.
bool SameFormat(const gdi::PixelFormat& a, const gdi::PixelFormat& b) {
    if (a.bitsPerPixel != b.bitsPerPixel) return false;
    if (a.Indexed()) return true;
    return a.rMask == b.rMask && a.gMask == b.gMask && a.bMask == b.bMask;
}

// Built on the first call and shared after that. Depth is the outer loop, so the 18 modes run
// through all six sizes at 8 bits, then 16, then 32; EnumDisplayModes reports them in this order
// and SetDisplayMode accepts no others.
const std::vector<DisplayMode>& OfferedModes() {
    static const std::vector<DisplayMode> modes = [] {
        std::vector<DisplayMode> m;
        const int sizes[][2] = {{320, 240}, {400, 300}, {512, 384}, {640, 480}, {800, 600}, {1024, 768}};
        for (int bpp : {8, 16, 32})
            for (auto& s : sizes) m.push_back({s[0], s[1], bpp});
        return m;
    }();
    return modes;
}

// ---- display state -----------------------------------------------------------

void ChangeMode(int width, int height, int bpp) {
    // SetDisplayMode, RestoreDisplayMode and the destructor all change the mode through here, so
    // the counter cannot miss one of their changes. The screen is switched first, so whoever sees
    // the new count finds the new mode in place.
    gdi::SetScreenMode(width, height, bpp);
    ++g_generation;
}

uint32_t Generation() { return g_generation; }

// Returned by reference so that callers can set it as well as test it. While it is not null,
// CreatePrimary refuses to make another primary.
Surface*& LivePrimary() {
    static Surface* primary = nullptr;
    return primary;
}

// ---- palettes ------------------------------------------------------------------

Palette::Palette(const PALETTEENTRY* entries) { SetEntries(0, 0, 256, entries); }

HRESULT Palette::GetCaps(LPDWORD caps) {
    if (!caps) return DDERR_INVALIDPARAMS;
    *caps = DDPCAPS_8BIT | DDPCAPS_ALLOW256 | (screenUsers_ > 0 ? DDPCAPS_PRIMARYSURFACE : 0);
    return DD_OK;
}

// Testing start before the subtraction keeps 256 - start from wrapping below zero. From 250, six
// entries fit and seven are refused; start 256 with count 0 is valid and copies nothing.
HRESULT Palette::GetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) {
    if (flags != 0 || !entries || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::copy_n(entries_.begin() + start, count, entries);
    return DD_OK;
}

// Keeps two forms in step: entries_ holds what GetEntries hands back, and table_ holds the same
// colours packed as 0xRRGGBB. Red 0x10, green 0x20, blue 0x30 becomes 0x102030. A bad range is
// refused before anything is written.
HRESULT Palette::SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries) {
    if (flags != 0 || !entries || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    for (DWORD i = 0; i < count; ++i) {
        const PALETTEENTRY& e = entries[i];
        entries_[start + i] = e;
        table_[start + i] = uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
    }
    // The indexes in the screen's memory stay the same when the palette changes, so the picture
    // must be shown again for new colours to appear. Once after the loop is enough for any number
    // of entries.
    if (screenUsers_ > 0) gdi::ShowScreen();
    return DD_OK;
}

// ---- clippers ------------------------------------------------------------------

HRESULT Clipper::SetHWnd(DWORD, HWND window) {
    window_ = window;
    return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* window) {
    if (!window) return DDERR_INVALIDPARAMS;
    *window = window_;
    return DD_OK;
}

// ---- the DirectDraw object -------------------------------------------------------

DirectDraw::~DirectDraw() {
    // Puts back the mode from before the first SetDisplayMode. After RestoreDisplayMode nothing is
    // saved any more, so the mode is not set a second time.
    if (modeBefore_) ChangeMode(modeBefore_->width, modeBefore_->height, modeBefore_->bitsPerPixel);
}

void* DirectDraw::ExtraInterface(REFIID riid) { return g_interfaceHook ? g_interfaceHook(this, riid) : nullptr; }

HRESULT DirectDraw::CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) {
    return DirectDrawCreateClipper(flags, clipper, outer);
}

HRESULT DirectDraw::CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                  IUnknown* outer) {
    if (!palette) return DDERR_INVALIDPARAMS;
    *palette = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // DDPCAPS_8BIT must be present and DDPCAPS_4BIT absent. The entries are required because the
    // Palette constructor reads all 256 of them.
    if (!(flags & DDPCAPS_8BIT) || (flags & DDPCAPS_4BIT) || !entries) {
        SetError("CreatePalette: only 256-entry palettes (DDPCAPS_8BIT) with entries are offered, flags 0x%x",
                 unsigned(flags));
        return DDERR_INVALIDPARAMS;
    }
    *palette = new Palette(entries);
    return DD_OK;
}

// Called from CreateSurface, which has checked the description's size and set *out to null; the
// error returns here leave it null.
HRESULT DirectDraw::CreatePrimary(const DDSURFACEDESC& desc, IDirectDrawSurface** out) {
    // DDSD_CAPS needs no test: CreateSurface comes here only after finding the primary bit in caps
    // that the flag declared valid.
    DWORD caps = desc.ddsCaps.dwCaps;
    if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) {
        SetError("CreateSurface: a primary surface takes the display's size, not DDSD_WIDTH/HEIGHT");
        return DDERR_INVALIDPARAMS;
    }
    if (LivePrimary()) {
        SetError("CreateSurface: a primary surface exists already");
        return DDERR_PRIMARYSURFACEALREADYEXISTS;
    }
    DWORD backCount = 0;
    // Without DDSCAPS_FLIP the back buffer count is ignored and a single surface is made.
    if (caps & DDSCAPS_FLIP) {
        if (!(caps & DDSCAPS_COMPLEX) || !(desc.dwFlags & DDSD_BACKBUFFERCOUNT) || desc.dwBackBufferCount < 1 ||
            desc.dwBackBufferCount > 3) {
            SetError("CreateSurface: a flipping primary needs DDSCAPS_COMPLEX and 1 to 3 back buffers");
            return DDERR_INVALIDCAPS;
        }
        // The level comes from an earlier SetCooperativeLevel call, so that call must precede the
        // creation of a flipping chain.
        if (!(cooperation_ & DDSCL_EXCLUSIVE)) {
            SetError("CreateSurface: a flipping chain needs exclusive full-screen cooperation");
            return DDERR_NOEXCLUSIVEMODE;
        }
        backCount = desc.dwBackBufferCount;
    }
    // Held by a smart pointer while the chain grows, so that a failed back buffer releases the
    // primary on the early return. Detach hands the reference to the caller at the end.
    ComPtr<Surface> primary = ComPtr<Surface>::Adopt(Surface::CreatePrimary(caps));
    const gdi::PixelTarget& screen = gdi::Screen();
    for (DWORD i = 0; i < backCount; ++i) {
        // Only the first buffer behind the primary is marked DDSCAPS_BACKBUFFER. With a count of
        // 2, the second carries just the flip, complex and 3D bits copied from the request.
        DWORD backCaps = (caps & (DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX)) |
                         (i == 0 ? DDSCAPS_BACKBUFFER : 0);
        Surface* back = Surface::Create(Surface::Kind::BackBuffer, backCaps, screen.width, screen.height,
                                        screen.format);
        if (!back) return DDERR_OUTOFMEMORY;
        primary->AttachBackBuffer(ComPtr<Surface>::Adopt(back));
    }
    *out = primary.Detach();
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!desc || !ValidDescSize(desc->dwSize)) {
        SetError("CreateSurface: surface description missing or its dwSize is wrong");
        return DDERR_INVALIDPARAMS;
    }
    // ddsCaps counts only if DDSD_CAPS says it was filled in; otherwise the request is for a plain
    // off-screen surface.
    DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
    if (caps & DDSCAPS_PRIMARYSURFACE) return CreatePrimary(*desc, out);
    if ((caps & DDSCAPS_SYSTEMMEMORY) && (caps & DDSCAPS_VIDEOMEMORY)) {
        SetError("CreateSurface: both system and video memory asked for");
        return DDERR_INVALIDCAPS;
    }
    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 ||
        desc->dwHeight == 0) {
        SetError("CreateSurface: an off-screen surface needs a width and a height");
        return DDERR_INVALIDPARAMS;
    }
    // Also bounds the arithmetic: the largest surface has 2^28 pixels, which at four bytes each is
    // 2^30 bytes and still fits an int.
    if (desc->dwWidth > 16384 || desc->dwHeight > 16384) {
        SetError("CreateSurface: %ux%u is larger than 16384x16384", unsigned(desc->dwWidth),
                 unsigned(desc->dwHeight));
        return DDERR_OUTOFMEMORY;
    }
    // An off-screen surface takes the screen's current format unless the description names its
    // own.
    gdi::PixelFormat format = gdi::Screen().format;
    bool zbuffer = (caps & DDSCAPS_ZBUFFER) != 0;
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
        bool zFormat = false;
        if (!ParseFormat(desc->ddpfPixelFormat, format, zFormat)) {
            SetError("CreateSurface: pixel format (flags 0x%x, %u bits) is not offered",
                     unsigned(desc->ddpfPixelFormat.dwFlags), unsigned(desc->ddpfPixelFormat.dwRGBBitCount));
            return DDERR_INVALIDPIXELFORMAT;
        }
        zbuffer = zbuffer || zFormat;
    }
    // A z-buffer may be asked for by caps or by pixel format. Both routes end with the same 16-bit
    // format without masks and with DDSCAPS_ZBUFFER set, whatever colour format was chosen above.
    if (zbuffer) {
        if ((desc->dwFlags & DDSD_ZBUFFERBITDEPTH) && desc->dwZBufferBitDepth != kZBufferBits) {
            SetError("CreateSurface: z-buffers are %d-bit, %u asked for", kZBufferBits,
                     unsigned(desc->dwZBufferBitDepth));
            return DDERR_INVALIDPIXELFORMAT;
        }
        format = ModeFormat(16);
        format.rMask = format.gMask = format.bMask = 0;
        caps |= DDSCAPS_ZBUFFER;
    }
    // A surface not asked for in system memory reports itself as local video memory, even if the
    // caller named neither.
    if (!(caps & DDSCAPS_SYSTEMMEMORY)) caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    Surface* s = Surface::Create(zbuffer ? Surface::Kind::ZBuffer : Surface::Kind::Offscreen, caps,
                                 int(desc->dwWidth), int(desc->dwHeight), format);
    if (!s) {
        SetError("CreateSurface: no memory for %ux%u", unsigned(desc->dwWidth), unsigned(desc->dwHeight));
        return DDERR_OUTOFMEMORY;
    }
    if (desc->dwFlags & DDSD_CKSRCBLT) s->SetColorKey(DDCKEY_SRCBLT, &desc->ddckCKSrcBlt);
    *out = s;
    return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(DWORD, LPDDSURFACEDESC filter, LPVOID context,
                                     LPDDENUMMODESCALLBACK callback) {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (filter && !ValidDescSize(filter->dwSize)) return DDERR_INVALIDPARAMS;
    for (const DisplayMode& m : OfferedModes()) {
        if (filter) {
            if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != DWORD(m.width)) continue;
            if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != DWORD(m.height)) continue;
            // Compared with the listed depths 8, 16 and 32, so a filter for 24 bits finds nothing.
            if ((filter->dwFlags & DDSD_PIXELFORMAT) && filter->ddpfPixelFormat.dwRGBBitCount != DWORD(m.bitsPerPixel))
                continue;
            if ((filter->dwFlags & DDSD_REFRESHRATE) && filter->dwRefreshRate != 0 && filter->dwRefreshRate != 60)
                continue;
        }
        // Made afresh for each mode, so changes a callback makes to it do not reach the next call.
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
        d.dwWidth = DWORD(m.width);
        d.dwHeight = DWORD(m.height);
        // Bytes per pixel are rounded up: at 16 bits (16 + 7) / 8 gives 2, so a 640-wide row is
        // 1280 bytes. This is the tightly packed pitch; GetDisplayMode reports the screen's real
        // one.
        d.lPitch = LONG(m.width * ((m.bitsPerPixel + 7) / 8));
        d.dwRefreshRate = 60;
        DescribeFormat(ModeFormat(m.bitsPerPixel), false, d.ddpfPixelFormat);
        if (callback(&d, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

HRESULT DirectDraw::FlipToGDISurface() {
    // The screen always shows the primary's memory, which is GDI's.
    return DD_OK;
}

HRESULT DirectDraw::GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) {
    if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
    for (LPDDCAPS c : {driverCaps, emulationCaps}) {
        if (!c) continue;
        if (c->dwSize < sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
        // Saved because the clearing wipes dwSize too. A caller with a larger structure gets its
        // own size back, and the bytes past sizeof(DDCAPS) stay untouched.
        DWORD size = c->dwSize;
        std::memset(c, 0, sizeof(DDCAPS));
        c->dwSize = size;
        c->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY;
        c->dwCaps2 = DDCAPS2_CANRENDERWINDOWED;
        c->dwCKeyCaps = DDCKEYCAPS_SRCBLT;
        c->dwPalCaps = DDPCAPS_8BIT | DDPCAPS_PRIMARYSURFACE;
        // A fixed 64 MiB, both total and free; creating surfaces does not lower it.
        c->dwVidMemTotal = 64u << 20;
        c->dwVidMemFree = 64u << 20;
        c->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN |
                            DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY |
                            DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_TEXTURE | DDSCAPS_PALETTE;
    }
    return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(LPDDSURFACEDESC desc) {
    if (!desc || !ValidDescSize(desc->dwSize)) return DDERR_INVALIDPARAMS;
    const gdi::PixelTarget& screen = gdi::Screen();
    DWORD size = desc->dwSize;
    std::memset(desc, 0, size);
    desc->dwSize = size;
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = DWORD(screen.width);
    desc->dwHeight = DWORD(screen.height);
    desc->lPitch = screen.pitch;
    desc->dwRefreshRate = 60;
    DescribeFormat(screen.format, false, desc->ddpfPixelFormat);
    return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode() {
    // Dropping the saved mode keeps the destructor from switching again and lets the next
    // SetDisplayMode save afresh. With nothing saved, this succeeds and changes nothing.
    if (modeBefore_) {
        ChangeMode(modeBefore_->width, modeBefore_->height, modeBefore_->bitsPerPixel);
        modeBefore_.reset();
    }
    return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
    bool exclusive = flags & DDSCL_EXCLUSIVE, fullscreen = flags & DDSCL_FULLSCREEN, normal = flags & DDSCL_NORMAL;
    // The first test refuses normal and exclusive together as well as neither; the second refuses
    // exclusive and full-screen without each other. A refused call leaves the earlier window and
    // level in force.
    if (exclusive == normal || exclusive != fullscreen) {
        SetError("SetCooperativeLevel: flags 0x%x need DDSCL_NORMAL or DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN",
                 unsigned(flags));
        return DDERR_INVALIDPARAMS;
    }
    window_ = window;
    cooperation_ = flags;
    return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bpp) {
    const auto& modes = OfferedModes();
    bool offered = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return DWORD(m.width) == width && DWORD(m.height) == height && DWORD(m.bitsPerPixel) == bpp;
    });
    if (!offered) {
        SetError("SetDisplayMode: %ux%ux%u is not one of the display's modes", unsigned(width), unsigned(height),
                 unsigned(bpp));
        return DDERR_INVALIDMODE;
    }
    // Only the first change saves the mode. Going from 1024x768x32 to 640x480x16 and then to
    // 800x600x8 must still restore 1024x768x32, not the program's own 640x480x16. A screen without
    // a size is not saved, as there is nothing to go back to.
    if (!modeBefore_) {
        const gdi::PixelTarget& screen = gdi::Screen();
        if (screen.width > 0 && screen.height > 0)
            modeBefore_ = DisplayMode{screen.width, screen.height, screen.format.bitsPerPixel};
    }
    ChangeMode(int(width), int(height), int(bpp));
    return DD_OK;
}

// Returns at once, so a loop that relies on this call for its pace gets none from it.
HRESULT DirectDraw::WaitForVerticalBlank(DWORD, HANDLE) { return DD_OK; }

// ---- surface_shared.h ----------------------------------------------------------

bool GetSurfaceTarget(IDirectDrawSurface* surface, gdi::PixelTarget& target) {
    if (!surface) return false;
    // The cast is unchecked, here and in the functions below: the interface must belong to a
    // Surface of this library. For a null or lost surface, target is left as it was.
    auto* s = static_cast<Surface*>(surface);
    if (s->Lost()) return false;
    target = s->Target();
    return true;
}

IDirectDrawSurface* GetAttachedZBuffer(IDirectDrawSurface* surface) {
    return surface ? static_cast<Surface*>(surface)->ZBuffer() : nullptr;
}

bool IsPrimary(IDirectDrawSurface* surface) {
    if (!surface) return false;
    auto kind = static_cast<Surface*>(surface)->kind();
    // Back buffers count as primary here, unlike in LivePrimary, which holds a single surface.
    return kind == Surface::Kind::Primary || kind == Surface::Kind::BackBuffer;
}

void ShowSurface(IDirectDrawSurface* surface) {
    if (surface) static_cast<Surface*>(surface)->ShowIfPrimary();
}

uint32_t ModeGeneration() { return g_generation; }

void SetDirectDrawInterfaceHook(DirectDrawInterfaceHook hook) { g_interfaceHook = hook; }

}  // namespace kl::ddraw

using kl::ddraw::DirectDraw;

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The two DDCREATE values are small constants cast to pointers, so the pointer itself is
    // compared and not read. Any pointer to a real GUID is refused.
    if (guid && guid != DDCREATE_EMULATIONONLY && guid != DDCREATE_HARDWAREONLY) {
        kl::SetError("DirectDrawCreate: there is one display device, asked for another");
        return DDERR_INVALIDDIRECTDRAWGUID;
    }
    *out = new DirectDraw();
    return DD_OK;
}

// DirectDraw::CreateClipper ends here as well, so a clipper has no tie to the object that made it.
HRESULT DirectDrawCreateClipper(DWORD, IDirectDrawClipper** out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    *out = new kl::ddraw::Clipper();
    return DD_OK;
}

HRESULT DirectDrawEnumerate(LPDDENUMCALLBACKA callback, LPVOID context) {
    if (!callback) return DDERR_INVALIDPARAMS;
    // Writable local arrays, since the callback takes non-const strings. They last only for the
    // call, so a callback that wants the text must copy it. The null GUID is one that
    // DirectDrawCreate accepts.
    char description[] = "Primary Display Driver";
    char name[] = "display";
    callback(nullptr, description, name, context);
    return DD_OK;
}

HRESULT DirectDrawEnumerateEx(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD) {
    if (!callback) return DDERR_INVALIDPARAMS;
    char description[] = "Primary Display Driver";
    char name[] = "display";
    // Same single device as in DirectDrawEnumerate, with a null monitor handle as the extra
    // argument. The callback's answer is ignored because no second device follows.
    callback(nullptr, description, name, context, nullptr);
    return DD_OK;
}
