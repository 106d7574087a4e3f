// DirectDraw surfaces: memory and formats, locks, device contexts, colour
// keys, palettes, blits, the flipping chain, and the lost state that mode
// changes leave behind.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/ddraw/blit.h"
#include "platform/ddraw/objects.h"
#include "platform/core/runtime.h"


namespace kl::ddraw {

namespace {

// Gives each surface its pixels and the operations on them. The primary has no memory of its own
// and works on the framebuffer of gdi::Screen(), while other kinds own memory_; Target() hides the
// difference, and locks, device contexts and blits start from it. Lock, GetDC, the blits and Flip
// refuse a lost surface, which is one whose generation_ no longer equals the shared Generation()
// counter or whose primary no longer fits the screen; Restore() brings it back with cleared
// pixels. Drawing on the primary becomes visible through ShowIfPrimary() after locks, device
// contexts and fills, and through Present() after copies and flips.
constexpr DWORD kSrcCopy = 0x00CC0020;

// The 3-3-2 palette 8-bit surfaces without a palette of their own are
// drawn with when the screen has none either.
const uint32_t* DefaultPalette() {
    // Built once on the first call and kept until the process ends, so the returned pointer may be
    // stored in a PixelTarget.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            // Each field is stretched to the full 0 to 255 range. Index 0x4A has red 2, green 2
            // and blue 2, which gives 72, 72 and 170, packed as 0x4848AA.
            uint32_t r = ((i >> 5) & 7) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
            t[i] = r << 16 | g << 8 | b;
        }
        return t;
    }();
    return table.data();
}

// Right and bottom are exclusive. The 64-bit sides keep Width() and Height() from overflowing even
// for a RECT that spans the whole 32-bit range.
struct Box {
    int64_t left, top, right, bottom;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
};

Box FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Empty boxes pass, also on the far edge; inverted ones do not. Callers compute pixel addresses
// from a box only after this test.
bool Inside(const Box& b, int w, int h) {
    return b.left >= 0 && b.top >= 0 && b.right <= w && b.bottom <= h && b.left <= b.right && b.top <= b.bottom;
}

// Nearest sample of destination offset i (of n) inside a source span of m.
inline int64_t Sample(int64_t i, int64_t n, int64_t m) { return (2 * i + 1) * m / (2 * n); }

}  // namespace

// Taking the current generation makes a new surface count as not lost. The factories set pitch_
// afterwards, and Create also fills memory_.
Surface::Surface(Kind kind, DWORD caps, int width, int height, const gdi::PixelFormat& format)
    : kind_(kind), caps_(caps), width_(width), height_(height), format_(format), generation_(Generation()) {}

// Returns null when the object or its pixels cannot be allocated or the size is over the cap, so
// callers must test the result.
Surface* Surface::Create(Kind kind, DWORD caps, int width, int height, const gdi::PixelFormat& format) {
    auto* s = new (std::nothrow) Surface(kind, caps, width, height, format);
    if (!s) return nullptr;
    // Rows start on 16-byte boundaries so that SIMD loops see aligned rows.
    s->pitch_ = int((int64_t(width) * format.BytesPerPixel() + 15) & ~int64_t(15));
    // Uses the padded pitch, not the visible width: 101 pixels of 2 bytes are 202 bytes, rounded
    // up to a pitch of 208.
    size_t bytes = size_t(s->pitch_) * size_t(height);
    // Exactly 1 GiB still passes; anything larger is refused before an allocation is tried.
    if (bytes > (size_t(1) << 30)) {
        delete s;
        return nullptr;
    }
    try {
        // The pixels start as zeros. The vector reports lack of memory by throwing, which is
        // turned into a null result here after the half-made object is deleted.
        s->memory_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    return s;
}

// Size, format and pitch come from the current screen, and memory_ stays empty. Code that reads
// memory_ directly must therefore not be given the primary.
Surface* Surface::CreatePrimary(DWORD caps) {
    const gdi::PixelTarget& screen = gdi::Screen();
    auto* s = new Surface(Kind::Primary, caps | DDSCAPS_VIDEOMEMORY | DDSCAPS_VISIBLE |
                                             ((caps & DDSCAPS_FLIP) ? DDSCAPS_FRONTBUFFER : 0),
                          screen.width, screen.height, screen.format);
    s->pitch_ = screen.pitch;
    // A plain pointer that holds no reference; the destructor takes it back.
    LivePrimary() = s;
    return s;
}

Surface::~Surface() {
    // The device context was made on this surface's pixels, so it has to go before they do.
    if (dc_) DeleteDC(dc_);
    if (kind_ == Kind::Primary) {
        // Must run while palette_ is still held: the screen may be pointing into that palette's
        // table.
        DetachScreenPalette();
        // A program can keep a back buffer longer than its primary. Clearing front_ stops Target()
        // from looking for a palette in a destroyed surface.
        for (auto& back : backBuffers_) back->front_ = nullptr;
        // Another primary may have registered since, and its entry must stay.
        if (LivePrimary() == this) LivePrimary() = nullptr;
    }
}

// The primary owns its back buffers, while front_ is a plain pointer back, so the two do not keep
// each other alive. Order matters: Flip() takes the first one attached when no target is named.
void Surface::AttachBackBuffer(ComPtr<Surface> back) {
    back->front_ = this;
    backBuffers_.push_back(std::move(back));
}

bool Surface::Lost() const {
    // System memory does not depend on the display mode, so this test comes before the generation
    // is looked at.
    if (caps_ & DDSCAPS_SYSTEMMEMORY) return false;
    if (generation_ != Generation()) return true;
    if (kind_ == Kind::Primary) {
        // The screen may also change under us (display settings changed
        // through GDI): then the primary no longer matches it.
        const gdi::PixelTarget& screen = gdi::Screen();
        return screen.width != width_ || screen.height != height_ || !SameFormat(screen.format, format_) ||
               screen.bits == nullptr;
    }
    return false;
}

// Built afresh on each call, so for the primary it follows the screen's current bits and pitch.
// The result holds plain pointers into the surface and its palette and owns neither.
gdi::PixelTarget Surface::Target() const {
    gdi::PixelTarget t;
    if (kind_ == Kind::Primary) {
        t = gdi::Screen();
        return t;
    }
    t.bits = const_cast<uint8_t*>(memory_.data());
    t.width = width_;
    t.height = height_;
    t.pitch = pitch_;
    t.format = format_;
    // An indexed target needs a colour table. The order is the surface's own palette, that of its
    // primary, the screen's, and last the fixed 3-3-2 table, so the pointer is not left null.
    if (format_.Indexed()) {
        const Palette* p = palette_.get();
        if (!p && front_) p = front_->palette_.get();
        if (p) {
            t.palette = p->Table();
        } else if (gdi::Screen().format.Indexed() && gdi::Screen().palette) {
            t.palette = gdi::Screen().palette;
        } else {
            t.palette = DefaultPalette();
        }
        t.paletteSize = 256;
    }
    return t;
}

HRESULT Surface::CheckUsable() const { return Lost() ? DDERR_SURFACELOST : DD_OK; }

// Tells Blt and BltFast whether a copy to the primary ends a frame. An offscreen surface made as a
// 3D device counts, since programs may render there and blit the result to the screen instead of
// flipping.
bool Surface::ActsAsBackBuffer() const {
    return kind_ == Kind::BackBuffer || (kind_ == Kind::Offscreen && (caps_ & DDSCAPS_3DDEVICE));
}

void Surface::ShowIfPrimary() const {
    // Lost() is asked again because the mode may have changed between a Lock and its Unlock.
    if (kind_ == Kind::Primary && !Lost()) gdi::ShowScreen();
}

// Showing the screen is unconditional, so callers check the kind first. The clock is told only for
// copies that finish a frame, not for small updates drawn straight to the screen.
void Surface::Present(bool presentClock) const {
    gdi::ShowScreen();
    if (presentClock) clock::Present();
}

// ---- attachments -----------------------------------------------------------------

HRESULT Surface::AddAttachedSurface(IDirectDrawSurface* attached) {
    if (!attached || attached == this) return DDERR_INVALIDPARAMS;
    auto* z = static_cast<Surface*>(attached);
    if (z->kind_ != Kind::ZBuffer || kind_ == Kind::ZBuffer) {
        SetError("AddAttachedSurface: only a z-buffer can be attached, to a colour surface");
        return DDERR_CANNOTATTACHSURFACE;
    }
    // There is a single z-buffer slot: the old one has to be detached before another can be
    // attached.
    if (zbuffer_) return DDERR_SURFACEALREADYATTACHED;
    // Depth and colour must have the same size, so that one pixel position is valid in both.
    if (z->width_ != width_ || z->height_ != height_) {
        SetError("AddAttachedSurface: z-buffer %dx%d does not match the surface's %dx%d", z->width_, z->height_,
                 width_, height_);
        return DDERR_CANNOTATTACHSURFACE;
    }
    zbuffer_ = ComPtr<Surface>::Share(z);
    return DD_OK;
}

HRESULT Surface::DeleteAttachedSurface(DWORD, IDirectDrawSurface* attached) {
    // A null argument detaches whichever z-buffer is there. Back buffers cannot be detached this
    // way and get the not-attached error.
    if (zbuffer_ && (attached == nullptr || attached == zbuffer_.get())) {
        zbuffer_.Reset();
        return DD_OK;
    }
    return DDERR_SURFACENOTATTACHED;
}

HRESULT Surface::GetAttachedSurface(LPDDSCAPS caps, IDirectDrawSurface** out) {
    if (!caps || !out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    DWORD want = caps->dwCaps;
    for (auto& back : backBuffers_) {
        // All wanted bits must be present, extra ones do not matter. Back buffers are tried before
        // the z-buffer, so a request with no bits set yields the first back buffer if there is
        // one.
        if ((back->caps_ & want) == want) {
            // The caller receives a reference of its own and must release it.
            back->AddRef();
            *out = back.get();
            return DD_OK;
        }
    }
    if (zbuffer_ && (zbuffer_->caps_ & want) == want) {
        zbuffer_->AddRef();
        *out = zbuffer_.get();
        return DD_OK;
    }
    return DDERR_NOTFOUND;
}

// Blits and flips finish their copying before they return, so there is never one pending to
// report.
HRESULT Surface::GetBltStatus(DWORD) { return DD_OK; }
HRESULT Surface::GetFlipStatus(DWORD) { return DD_OK; }

HRESULT Surface::GetCaps(LPDDSCAPS caps) {
    if (!caps) return DDERR_INVALIDPARAMS;
    caps->dwCaps = caps_;
    return DD_OK;
}

HRESULT Surface::GetClipper(IDirectDrawClipper** clipper) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = clipper_.get();
    // The output has already been set to null here, so a caller that ignores the error does not
    // read a stale pointer.
    if (!clipper_) return DDERR_NOTFOUND;
    clipper_->AddRef();
    return DD_OK;
}

HRESULT Surface::SetClipper(IDirectDrawClipper* clipper) {
    clipper_ = ComPtr<Clipper>::Share(static_cast<Clipper*>(clipper));
    return DD_OK;
}

// ---- colour keys and palettes ------------------------------------------------------

HRESULT Surface::GetColorKey(DWORD flags, LPDDCOLORKEY key) {
    if (!key) return DDERR_INVALIDPARAMS;
    const std::optional<DDCOLORKEY>* k = nullptr;
    // Compared for equality, not as bits: asking for both keys at once, or with further flags, is
    // refused.
    if (flags == DDCKEY_SRCBLT) k = &srcKey_;
    else if (flags == DDCKEY_DESTBLT) k = &destKey_;
    else return DDERR_INVALIDPARAMS;
    if (!*k) return DDERR_NOCOLORKEY;
    *key = **k;
    return DD_OK;
}

HRESULT Surface::SetColorKey(DWORD flags, LPDDCOLORKEY key) {
    if (flags & DDCKEY_COLORSPACE) {
        SetError("SetColorKey: colour ranges are not offered, give low = high");
        return DDERR_UNSUPPORTED;
    }
    std::optional<DDCOLORKEY>* k = nullptr;
    if (flags == DDCKEY_SRCBLT) k = &srcKey_;
    else if (flags == DDCKEY_DESTBLT) k = &destKey_;
    else return DDERR_INVALIDPARAMS;
    // A null key removes the stored one, after which keyed blits from this surface copy every
    // pixel unless the call brings its own key.
    if (!key) {
        k->reset();
        return DD_OK;
    }
    DDCOLORKEY v = *key;
    // Blits compare with a single value, so the range is collapsed to its low end: low 5 and high
    // 9 is kept as 5 to 5, and GetColorKey reports that.
    v.dwColorSpaceHighValue = v.dwColorSpaceLowValue;
    *k = v;
    return DD_OK;
}

// Points the screen at this primary's table. It can be called repeatedly, as Restore() does after
// a mode change.
void Surface::ApplyScreenPalette() {
    if (kind_ != Kind::Primary || !palette_) return;
    gdi::PixelTarget& screen = gdi::Screen();
    // Remember the earlier palette only when it is a different one. Otherwise a second call would
    // save our own table as the one to go back to.
    if (screen.palette != palette_->Table()) {
        screenPaletteBefore_ = screen.palette;
        screenPaletteGeneration_ = Generation();
    }
    screen.palette = palette_->Table();
    screen.paletteSize = 256;
}

// Undoes ApplyScreenPalette() and has to run before palette_ is replaced or released.
void Surface::DetachScreenPalette() {
    if (kind_ != Kind::Primary || !palette_) return;
    gdi::PixelTarget& screen = gdi::Screen();
    // If something else has set the screen's palette meanwhile, that choice is left alone.
    if (screen.palette == palette_->Table()) {
        // What the screen showed before is only still valid if the mode has
        // not changed since: a new mode brings its own.
        screen.palette = screenPaletteGeneration_ == Generation() ? screenPaletteBefore_ : nullptr;
    }
    palette_->AttachToScreen(false);
}

HRESULT Surface::GetPalette(IDirectDrawPalette** palette) {
    if (!palette) return DDERR_INVALIDPARAMS;
    *palette = palette_.get();
    if (!palette_) return DDERR_NOPALETTEATTACHED;
    palette_->AddRef();
    return DD_OK;
}

HRESULT Surface::SetPalette(IDirectDrawPalette* palette) {
    if (!format_.Indexed()) {
        SetError("SetPalette: the surface has %d bits per pixel, palettes go on 8-bit surfaces",
                 format_.bitsPerPixel);
        return DDERR_INVALIDPIXELFORMAT;
    }
    // Tested before anything is detached, so a refused call leaves the old palette in place.
    if (kind_ == Kind::Primary && Lost()) return DDERR_SURFACELOST;
    // First put the screen back to what it showed before, then swap. ApplyScreenPalette() then
    // saves that earlier palette and not the table being replaced.
    DetachScreenPalette();
    palette_ = ComPtr<Palette>::Share(static_cast<Palette*>(palette));
    if (kind_ == Kind::Primary && palette_) {
        palette_->AttachToScreen(true);
        ApplyScreenPalette();
        // New colours change the picture without a pixel being written, so the screen has to be
        // shown again.
        gdi::ShowScreen();
    }
    return DD_OK;
}

// ---- descriptions --------------------------------------------------------------------

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
    if (!format) return DDERR_INVALIDPARAMS;
    DescribeFormat(format_, kind_ == Kind::ZBuffer, *format);
    return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    // The size must be checked first, because the memset below writes that many bytes into the
    // caller's memory.
    if (!desc || !ValidDescSize(desc->dwSize)) return DDERR_INVALIDPARAMS;
    // Saved because clearing the structure wipes it too.
    DWORD size = desc->dwSize;
    std::memset(desc, 0, size);
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(width_);
    desc->dwHeight = DWORD(height_);
    // The primary's rows are those of the framebuffer, so the pitch is read from the screen and
    // not from the stored value.
    desc->lPitch = kind_ == Kind::Primary ? gdi::Screen().pitch : pitch_;
    desc->ddsCaps.dwCaps = caps_;
    DescribeFormat(format_, kind_ == Kind::ZBuffer, desc->ddpfPixelFormat);
    if (kind_ == Kind::ZBuffer) {
        desc->dwFlags |= DDSD_ZBUFFERBITDEPTH;
        desc->dwZBufferBitDepth = kZBufferBits;
    }
    if (!backBuffers_.empty()) {
        desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc->dwBackBufferCount = DWORD(backBuffers_.size());
    }
    if (srcKey_) {
        desc->dwFlags |= DDSD_CKSRCBLT;
        desc->ddckCKSrcBlt = *srcKey_;
    }
    return DD_OK;
}

// ---- lost state ----------------------------------------------------------------------

HRESULT Surface::IsLost() { return Lost() ? DDERR_SURFACELOST : DD_OK; }

// The primary and its back buffers come back only if the display again has the size and format
// they were made for. A surface made for 640x480x16 fails at 800x600x16 and must be created anew.
// Other kinds own memory that does not depend on the mode, so they can be restored in any.
HRESULT Surface::Restore() {
    // A surface that is not lost keeps its content.
    if (!Lost()) return DD_OK;
    if (kind_ == Kind::Primary || kind_ == Kind::BackBuffer) {
        const gdi::PixelTarget& screen = gdi::Screen();
        if (screen.width != width_ || screen.height != height_ || !SameFormat(screen.format, format_) ||
            screen.bits == nullptr) {
            SetError("Restore: surface made for %dx%dx%d, the display is %dx%dx%d now", width_, height_,
                     format_.bitsPerPixel, screen.width, screen.height, screen.format.bitsPerPixel);
            return DDERR_WRONGMODE;
        }
    }
    generation_ = Generation();
    // A restored surface's content is undefined: clear it so that nothing
    // of an earlier picture is taken for valid.
    if (kind_ == Kind::Primary) {
        gdi::PixelTarget& screen = gdi::Screen();
        pitch_ = screen.pitch;
        // Cleared row by row, touching only the visible pixels of each row and not the padding up
        // to the pitch.
        for (int y = 0; y < screen.height; ++y)
            std::memset(screen.bits + ptrdiff_t(y) * screen.pitch, 0, size_t(width_) * format_.BytesPerPixel());
        // A new mode brings its own palette, so an attached one has to be put back before the
        // screen is shown.
        ApplyScreenPalette();
        gdi::ShowScreen();
    } else {
        std::fill(memory_.begin(), memory_.end(), uint8_t(0));
    }
    return DD_OK;
}

// ---- locks and device contexts --------------------------------------------------------

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD, HANDLE) {
    if (!desc || !ValidDescSize(desc->dwSize)) return DDERR_INVALIDPARAMS;
    if (Lost()) return DDERR_SURFACELOST;
    gdi::PixelTarget t = Target();
    uint8_t* bits = t.bits;
    if (rect) {
        Box b = FromRect(*rect);
        if (!Inside(b, width_, height_)) {
            SetError("Lock: rectangle (%d,%d)-(%d,%d) is not inside the %dx%d surface", int(rect->left),
                     int(rect->top), int(rect->right), int(rect->bottom), width_, height_);
            return DDERR_INVALIDRECT;
        }
        // At pitch 1280 with 2 bytes per pixel, left 3 and top 2 give an offset of 2 * 1280 + 3 *
        // 2 = 2566 bytes. The description still gives the size of the whole surface.
        bits += ptrdiff_t(b.top) * t.pitch + ptrdiff_t(b.left) * format_.BytesPerPixel();
    }
    // This clears the whole structure, so the pointer and its flag can only be set afterwards.
    HRESULT hr = GetSurfaceDesc(desc);
    if (FAILED(hr)) return hr;
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = bits;
    // Locks are counted, not exclusive: each successful Lock needs an Unlock of its own.
    ++locks_;
    return DD_OK;
}

// Does not test for a lost surface, so that a lock taken before a mode change can still be given
// back.
HRESULT Surface::Unlock(LPVOID) {
    if (locks_ == 0) return DDERR_NOTLOCKED;
    --locks_;
    ShowIfPrimary();
    return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
    if (!dc) return DDERR_INVALIDPARAMS;
    *dc = nullptr;
    if (Lost()) return DDERR_SURFACELOST;
    // One device context at a time; dc_ keeps it until ReleaseDC or the destructor deletes it.
    if (dc_) return DDERR_DCALREADYCREATED;
    if (kind_ == Kind::ZBuffer) return DDERR_CANTCREATEDC;
    HDC made = gdi::CreateTargetDC(Target());
    if (!made) return DDERR_CANTCREATEDC;
    dc_ = made;
    *dc = made;
    return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
    if (!dc_) return DDERR_NODC;
    // Only the handle that GetDC gave out is accepted, and a wrong one leaves the current one
    // open.
    if (dc != dc_) return DDERR_INVALIDPARAMS;
    DeleteDC(dc_);
    // Lets GetDC succeed again and keeps the destructor from deleting the handle a second time.
    dc_ = nullptr;
    ShowIfPrimary();
    return DD_OK;
}

// ---- blits ----------------------------------------------------------------------------

HRESULT Surface::Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags, LPDDBLTFX fx) {
    if (Lost()) return DDERR_SURFACELOST;
    Box dst = destRect ? FromRect(*destRect) : Box{0, 0, width_, height_};
    if (dst.left > dst.right || dst.top > dst.bottom) return DDERR_INVALIDRECT;
    gdi::PixelTarget dt = Target();
    int bpp = format_.BytesPerPixel();

    // Fills need no source, so they are finished before the source is looked at.
    if (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        if (!fx) return DDERR_INVALIDPARAMS;
        if ((flags & DDBLT_DEPTHFILL) && kind_ != Kind::ZBuffer) return DDERR_INVALIDPARAMS;
        // Clip to the surface: a fill from -10 to 50 on a 40-pixel-wide surface covers 0 to 40.
        // One that lies wholly outside gets a size of zero or less, draws nothing and still
        // succeeds.
        Box c{std::max<int64_t>(dst.left, 0), std::max<int64_t>(dst.top, 0), std::min<int64_t>(dst.right, width_),
              std::min<int64_t>(dst.bottom, height_)};
        if (c.Width() > 0 && c.Height() > 0) {
            uint32_t value = (flags & DDBLT_DEPTHFILL) ? fx->dwFillDepth : fx->dwFillColor;
            blit::Fill({dt.bits + c.top * dt.pitch + c.left * bpp, dt.pitch}, bpp, int(c.Width()), int(c.Height()),
                       value);
        }
        ShowIfPrimary();
        return DD_OK;
    }
    if (flags & (DDBLT_KEYDEST | DDBLT_DDFX)) {
        SetError("Blt: destination keys and effects are not offered (flags 0x%x)", unsigned(flags));
        return DDERR_UNSUPPORTED;
    }
    if ((flags & DDBLT_ROP) && (!fx || fx->dwROP != kSrcCopy)) {
        SetError("Blt: only the SRCCOPY raster operation is offered");
        return DDERR_UNSUPPORTED;
    }
    if (!source) return DDERR_INVALIDPARAMS;
    auto* src = static_cast<Surface*>(source);
    if (src->Lost()) return DDERR_SURFACELOST;
    // Pixels are copied as raw values with no conversion, so both formats have to be the same.
    if (!SameFormat(src->format_, format_)) {
        SetError("Blt: source has %d bits per pixel, destination %d", src->format_.bitsPerPixel,
                 format_.bitsPerPixel);
        return DDERR_INVALIDPIXELFORMAT;
    }
    Box sr = sourceRect ? FromRect(*sourceRect) : Box{0, 0, src->width_, src->height_};
    if (sr.left > sr.right || sr.top > sr.bottom) return DDERR_INVALIDRECT;
    // Stretch factors come from products of these sizes: keep them far
    // from overflowing (no surface is larger than 16384 anyway).
    constexpr int64_t kLimit = int64_t(1) << 24;
    // With this limit the largest product in Sample() is about 2^25 * 2^24 = 2^49, well within 64
    // bits.
    if (sr.Width() > kLimit || sr.Height() > kLimit || dst.Width() > kLimit || dst.Height() > kLimit ||
        std::max({-dst.left, -dst.top, -sr.left, -sr.top}) > kLimit) {
        SetError("Blt: rectangle far larger than any surface");
        return DDERR_INVALIDRECT;
    }
    // Also protects Sample(), which divides by the destination size.
    if (sr.Width() == 0 || sr.Height() == 0 || dst.Width() == 0 || dst.Height() == 0) return DD_OK;

    bool keyed = false;
    uint32_t key = 0;
    // A key given with the call wins over the one stored in the source. If DDBLT_KEYSRC is set but
    // the source has no key, the copy is a plain one.
    if ((flags & DDBLT_KEYSRCOVERRIDE) && fx) {
        keyed = true;
        key = fx->ddckSrcColorkey.dwColorSpaceLowValue;
    } else if ((flags & DDBLT_KEYSRC) && src->srcKey_) {
        keyed = true;
        key = src->srcKey_->dwColorSpaceLowValue;
    }
    uint32_t mask = ColorMask(format_);
    gdi::PixelTarget st = src->Target();

    // Destination span that lands on the destination surface and samples
    // inside the source surface (the mapping is monotonic in each axis).
    auto span = [](int64_t d0, int64_t dn, int64_t s0, int64_t sn, int64_t dLimit, int64_t sLimit,
                   std::vector<int>& map) {
        map.clear();
        // Offsets count from the destination's own left or top edge. With d0 = -2, dn = 8 and a
        // limit of 4, from is 2 and to is 6, which are surface positions 0 to 3.
        int64_t from = std::max<int64_t>(0, -d0), to = std::min<int64_t>(dn, dLimit - d0);
        for (int64_t i = from; i < to; ++i) {
            // Takes the source pixel under the centre of the destination pixel. Stretching 2
            // pixels to 4 gives 0, 0, 1, 1.
            int64_t s = s0 + Sample(i, dn, sn);
            // Samples before the source's edge move the start along, and the first one past the
            // far edge ends the loop. The map therefore has no gaps, and map[0] belongs to offset
            // from.
            if (s >= 0 && s < sLimit) map.push_back(int(s));
            else if (!map.empty()) break;
            else ++from;
        }
        return from;
    };
    std::vector<int> cols, rows;
    int64_t x0 = span(dst.left, dst.Width(), sr.left, sr.Width(), width_, src->width_, cols);
    int64_t y0 = span(dst.top, dst.Height(), sr.top, sr.Height(), height_, src->height_, rows);
    if (!cols.empty() && !rows.empty()) {
        // x0 and y0 skip the part that was clipped away, so that the first destination pixel
        // matches cols[0] and rows[0].
        blit::Rows d{dt.bits + (dst.top + y0) * dt.pitch + (dst.left + x0) * bpp, dt.pitch};
        bool unscaled = sr.Width() == dst.Width() && sr.Height() == dst.Height();
        // At equal sizes Sample() returns i itself, so the maps count up by one and their first
        // entries are enough to place a block copy.
        if (unscaled && src != this) {
            blit::ConstRows s{st.bits + ptrdiff_t(rows[0]) * st.pitch + ptrdiff_t(cols[0]) * bpp, st.pitch};
            if (keyed) blit::CopyKeyed(s, d, bpp, int(cols.size()), int(rows.size()), key, mask);
            else blit::Copy(s, d, bpp, int(cols.size()), int(rows.size()));
        } else {
            // A stretch (or a blit within one surface) reads from a copy
            // when source and destination share memory.
            std::vector<uint8_t> copy;
            blit::ConstRows s{st.bits, st.pitch};
            if (src == this) {
                // The whole surface is copied, since the maps hold positions counted from its
                // first pixel.
                copy.assign(st.bits, st.bits + size_t(st.pitch) * st.height);
                s.bits = copy.data();
            }
            blit::Stretch(s, d, bpp, cols.data(), int(cols.size()), rows.data(), int(rows.size()), keyed, key,
                          mask);
        }
    }
    // Also reached when clipping left nothing to draw. The frame clock advances only if the source
    // stands in for a back buffer.
    if (kind_ == Kind::Primary) Present(src->ActsAsBackBuffer());
    return DD_OK;
}

HRESULT Surface::BltFast(DWORD x, DWORD y, IDirectDrawSurface* source, LPRECT sourceRect, DWORD trans) {
    if (Lost()) return DDERR_SURFACELOST;
    if (!source) return DDERR_INVALIDPARAMS;
    if (trans & DDBLTFAST_DESTCOLORKEY) {
        SetError("BltFast: destination colour keys are not offered");
        return DDERR_UNSUPPORTED;
    }
    auto* src = static_cast<Surface*>(source);
    if (src->Lost()) return DDERR_SURFACELOST;
    if (!SameFormat(src->format_, format_)) {
        SetError("BltFast: source has %d bits per pixel, destination %d", src->format_.bitsPerPixel,
                 format_.bitsPerPixel);
        return DDERR_INVALIDPIXELFORMAT;
    }
    Box sr = sourceRect ? FromRect(*sourceRect) : Box{0, 0, src->width_, src->height_};
    // Stricter than Blt: a source rectangle that sticks out is an error here and is not clipped.
    if (!Inside(sr, src->width_, src->height_)) {
        SetError("BltFast: source rectangle (%lld,%lld)-(%lld,%lld) is not inside the %dx%d source",
                 (long long)sr.left, (long long)sr.top, (long long)sr.right, (long long)sr.bottom, src->width_,
                 src->height_);
        return DDERR_INVALIDRECT;
    }
    // The destination point is unsigned on the surface; the part of the
    // block that falls off the right or bottom edge is not drawn.
    int64_t dx = x, dy = y;
    // A 100-pixel-wide block at x = 600 on a 640-pixel surface is cut to 40. A huge x, such as a
    // negative number passed as DWORD, makes w negative and nothing is drawn.
    int64_t w = std::min<int64_t>(sr.Width(), width_ - dx), h = std::min<int64_t>(sr.Height(), height_ - dy);
    if (w > 0 && h > 0) {
        gdi::PixelTarget dt = Target(), st = src->Target();
        int bpp = format_.BytesPerPixel();
        blit::Rows d{dt.bits + dy * dt.pitch + dx * bpp, dt.pitch};
        blit::ConstRows s{st.bits + sr.top * st.pitch + sr.left * bpp, st.pitch};
        bool keyed = (trans & DDBLTFAST_SRCCOLORKEY) && src->srcKey_;
        std::vector<uint8_t> copy;
        if (keyed && src == this) {
            // Keyed copies read each source pixel once it may have been
            // written: take the source block aside first.
            int rowBytes = int(w) * bpp;
            copy.resize(size_t(rowBytes) * size_t(h));
            for (int64_t r = 0; r < h; ++r) std::memcpy(copy.data() + r * rowBytes, s.bits + r * s.pitch, rowBytes);
            // The copy is packed without padding, so its pitch is the row size and no longer that
            // of the surface.
            s = {copy.data(), rowBytes};
        }
        if (keyed) blit::CopyKeyed(s, d, bpp, int(w), int(h), src->srcKey_->dwColorSpaceLowValue, ColorMask(format_));
        else blit::Copy(s, d, bpp, int(w), int(h));
    }
    if (kind_ == Kind::Primary) Present(src->ActsAsBackBuffer());
    return DD_OK;
}

// Copies the back buffer to the screen and exchanges no memory. The back buffer keeps its picture
// afterwards, and pointers to its pixels stay valid.
HRESULT Surface::Flip(IDirectDrawSurface* targetOverride, DWORD) {
    if (kind_ != Kind::Primary || backBuffers_.empty()) return DDERR_NOTFLIPPABLE;
    if (Lost()) return DDERR_SURFACELOST;
    Surface* back = targetOverride ? static_cast<Surface*>(targetOverride) : backBuffers_.front().get();
    // A named target has to belong to this chain, because the copy below relies on it having the
    // primary's size and format.
    if (std::none_of(backBuffers_.begin(), backBuffers_.end(), [&](auto& b) { return b.get() == back; }))
        return DDERR_INVALIDPARAMS;
    // Checked separately, since each surface has a generation of its own: restoring the primary
    // does not restore its back buffers.
    if (back->Lost()) return DDERR_SURFACELOST;
    gdi::PixelTarget screen = Target();
    blit::Copy({back->memory_.data(), back->pitch_}, {screen.bits, screen.pitch}, format_.BytesPerPixel(), width_,
               height_);
    // A flip always ends a frame, so the clock is told each time.
    Present(true);
    return DD_OK;
}

}  // namespace kl::ddraw
