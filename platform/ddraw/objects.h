// The objects behind the DirectDraw interfaces, shared by the files of this
// module only: the DirectDraw object, surfaces, palettes and clippers, the
// pixel formats of the display modes, and the process-wide display state
// (the live primary surface and the count of mode changes that decides
// which surfaces are lost).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/pixels_shared.h"

namespace kl::ddraw {

// ---- formats ---------------------------------------------------------------

// 16-bit depth values; the colour masks stay zero.
constexpr int kZBufferBits = 16;

gdi::PixelFormat ModeFormat(int bitsPerPixel);
// Fills a DDPIXELFORMAT for a colour format (or the z-buffer's).
void DescribeFormat(const gdi::PixelFormat& format, bool zbuffer, DDPIXELFORMAT& out);
// The format a DDPIXELFORMAT asks for; false when we do not offer it.
bool ParseFormat(const DDPIXELFORMAT& in, gdi::PixelFormat& out, bool& zbuffer);
// The bits of a pixel value that carry colour (what colour keys compare).
uint32_t ColorMask(const gdi::PixelFormat& format);
bool SameFormat(const gdi::PixelFormat& a, const gdi::PixelFormat& b);

struct DisplayMode {
    int width, height, bitsPerPixel;
};
// The modes every DirectDraw object offers, in enumeration order.
const std::vector<DisplayMode>& OfferedModes();

// ---- display state -----------------------------------------------------------

// Switches the virtual display and loses the surfaces that depend on it.
void ChangeMode(int width, int height, int bitsPerPixel);
uint32_t Generation();

// ---- objects -----------------------------------------------------------------

class Palette final : public ComObject<Palette, IDirectDrawPalette> {
public:
    explicit Palette(const PALETTEENTRY* entries);
    HRESULT GetCaps(LPDWORD caps) override;
    HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) override;
    HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries) override;

    const uint32_t* Table() const { return table_.data(); }
    // The primary surface counts itself here so that changes are shown.
    void AttachToScreen(bool attached) { screenUsers_ += attached ? 1 : -1; }

private:
    std::array<PALETTEENTRY, 256> entries_{};
    std::array<uint32_t, 256> table_{};  // 0x00RRGGBB, what pixel targets read
    int screenUsers_ = 0;
};

class Clipper final : public ComObject<Clipper, IDirectDrawClipper> {
public:
    HRESULT SetHWnd(DWORD flags, HWND window) override;
    HRESULT GetHWnd(HWND* window) override;

private:
    HWND window_ = nullptr;
};

class Surface final : public ComObject<Surface, IDirectDrawSurface> {
public:
    enum class Kind { Offscreen, Primary, BackBuffer, ZBuffer };

    // Offscreen, back-buffer and z-buffer surfaces own their memory;
    // Create fails (null) when it cannot be allocated.
    static Surface* Create(Kind kind, DWORD caps, int width, int height, const gdi::PixelFormat& format);
    static Surface* CreatePrimary(DWORD caps);
    ~Surface() override;

    HRESULT AddAttachedSurface(IDirectDrawSurface* attached) override;
    HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface* attached) override;
    HRESULT Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags,
                LPDDBLTFX fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* source, LPRECT sourceRect, DWORD trans) override;
    HRESULT Flip(IDirectDrawSurface* targetOverride, DWORD flags) override;
    HRESULT GetAttachedSurface(LPDDSCAPS caps, IDirectDrawSurface** attached) override;
    HRESULT GetBltStatus(DWORD flags) override;
    HRESULT GetFlipStatus(DWORD flags) override;
    HRESULT GetCaps(LPDDSCAPS caps) override;
    HRESULT GetClipper(IDirectDrawClipper** clipper) override;
    HRESULT SetClipper(IDirectDrawClipper* clipper) override;
    HRESULT GetColorKey(DWORD flags, LPDDCOLORKEY key) override;
    HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT GetPalette(IDirectDrawPalette** palette) override;
    HRESULT SetPalette(IDirectDrawPalette* palette) override;
    HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT IsLost() override;
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(LPVOID bits) override;
    HRESULT Restore() override;

    Kind kind() const { return kind_; }
    bool Lost() const;
    // The pixels as they are now (the primary's follow the screen).
    gdi::PixelTarget Target() const;
    Surface* ZBuffer() const { return zbuffer_.get(); }
    // Builds the chain of a flipping primary.
    void AttachBackBuffer(ComPtr<Surface> back);
    // Pushes the screen to the display when this surface is the primary.
    void ShowIfPrimary() const;

private:
    Surface(Kind kind, DWORD caps, int width, int height, const gdi::PixelFormat& format);
    HRESULT CheckUsable() const;
    bool ActsAsBackBuffer() const;
    void Present(bool presentClock) const;
    void DetachScreenPalette();
    void ApplyScreenPalette();

    Kind kind_;
    DWORD caps_;
    int width_, height_;
    gdi::PixelFormat format_;
    int pitch_ = 0;
    std::vector<uint8_t> memory_;  // empty for the primary (the screen is its memory)
    uint32_t generation_;
    std::optional<DDCOLORKEY> srcKey_, destKey_;
    ComPtr<Palette> palette_;
    ComPtr<Clipper> clipper_;
    ComPtr<Surface> zbuffer_;
    std::vector<ComPtr<Surface>> backBuffers_;  // primary only
    Surface* front_ = nullptr;                  // back buffers: their primary (not owned)
    int locks_ = 0;
    HDC dc_ = nullptr;
    const uint32_t* screenPaletteBefore_ = nullptr;  // primary: what the screen showed before ours
    uint32_t screenPaletteGeneration_ = 0;
};

class DirectDraw final : public ComObject<DirectDraw, IDirectDraw> {
public:
    ~DirectDraw() override;
    void* ExtraInterface(REFIID riid);

    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                          IUnknown* outer) override;
    HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** surface, IUnknown* outer) override;
    HRESULT EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                             LPDDENUMMODESCALLBACK callback) override;
    HRESULT FlipToGDISurface() override;
    HRESULT GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override;
    HRESULT GetDisplayMode(LPDDSURFACEDESC desc) override;
    HRESULT RestoreDisplayMode() override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) override;
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;

private:
    HRESULT CreatePrimary(const DDSURFACEDESC& desc, IDirectDrawSurface** surface);

    HWND window_ = nullptr;
    DWORD cooperation_ = 0;
    std::optional<DisplayMode> modeBefore_;  // set when this object first changed the mode
};

// A surface description's size field: ours, or the 32-bit platform's.
inline bool ValidDescSize(DWORD size) { return size == sizeof(DDSURFACEDESC) || size == kDdSurfaceDescSize32; }

// The process's one primary surface, or null.
Surface*& LivePrimary();

}  // namespace kl::ddraw
