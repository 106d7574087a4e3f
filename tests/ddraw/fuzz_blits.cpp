// Fuzzes the blit paths with hostile rectangles, points, flags, keys and
// mode changes between them, on surfaces of every depth: nothing may read
// or write outside a surface (the sanitizers watch), and every call
// returns a result instead of failing hard.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "tests/support/surfaces.h"

namespace {

// Turns the input bytes into a few surfaces and then a run of at most 64 DirectDraw calls on them.
// Reader hands out the bytes in order and gives zeros once they run out, so a short input still
// decodes to complete operations. One byte picks the shared depth, one more shapes each surface,
// and after that each operation starts with a byte that selects the call, its surfaces and its
// null arguments. The display object outlives a single input, while surfaces and palette are made
// and released each time.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Coordinates around the surfaces' sizes, negative ones included.
    LONG Coord() { return LONG(int8_t(Byte())) / 2; }
    // Braces evaluate left to right, so the bytes fill left, top, right, bottom in that order.
    // Nothing sorts them, so inverted and empty rectangles occur.
    RECT Rect() { return {Coord(), Coord(), Coord(), Coord()}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IDirectDraw* dd = [] {
        IDirectDraw* d = nullptr;
        DirectDrawCreate(nullptr, &d, nullptr);
        d->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        d->SetDisplayMode(320, 240, 16);
        return d;
    }();
    Reader in{data, size};
    static const int kBits[] = {8, 15, 16, 24, 32};
    int bits = kBits[in.Byte() % 5];
    IDirectDrawSurface* s[3];
    for (auto& surface : s) {
        uint8_t shape = in.Byte();
        // Widths run from 1 to 37 and heights from 1 to 31 in steps of 5. Shape 100 gives 27 by
        // 11, and being even it is not forced into system memory.
        surface = kltest::MakeSurface(dd, 1 + shape % 37, 1 + (shape / 37) % 7 * 5, bits, (shape & 1) != 0);
    }
    // One surface of another depth, to be refused by blits.
    IDirectDrawSurface* other = kltest::MakeSurface(dd, 4, 4, bits == 16 ? 32 : 16, true);
    IDirectDrawPalette* palette = nullptr;
    PALETTEENTRY entries[256] = {};
    dd->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr);

    for (int ops = 0; in.More() && ops < 64; ++ops) {
        // The fields drawn from op overlap. 0x4A (74) picks s[2] as destination, other as source
        // because 0x40 is set, and case 9 % 7 = 2, a Blt. Source and destination can also be the
        // same surface.
        uint8_t op = in.Byte();
        IDirectDrawSurface* dst = s[op % 3];
        IDirectDrawSurface* src = (op & 0x40) ? other : s[(op / 3) % 3];
        switch ((op >> 3) % 7) {
            case 0: {
                RECT r = in.Rect();
                DWORD trans = (in.Byte() & 1) ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY;
                // A negative coordinate wraps to a huge unsigned value: -1 arrives as 0xFFFFFFFF.
                dst->BltFast(DWORD(in.Coord()), DWORD(in.Coord()), src, (op & 0x80) ? nullptr : &r, trans);
                break;
            }
            case 1:
            case 2: {
                RECT d = in.Rect(), r = in.Rect();
                DDBLTFX fx{};
                fx.dwSize = sizeof(fx);
                // Repeats the byte through all four, so the fill has bits set at every pixel size.
                fx.dwFillColor = uint32_t(in.Byte()) * 0x01010101u;
                fx.ddckSrcColorkey.dwColorSpaceLowValue = in.Byte();
                static const DWORD kFlags[] = {DDBLT_WAIT, DDBLT_KEYSRC, DDBLT_COLORFILL, DDBLT_KEYSRCOVERRIDE,
                                               DDBLT_DEPTHFILL, DDBLT_ROP};
                DWORD flags = kFlags[in.Byte() % 6];
                dst->Blt((op & 0x80) ? nullptr : &d, src, (op & 0x20) ? nullptr : &r, flags, &fx);
                break;
            }
            case 3: {
                DDCOLORKEY key{in.Byte(), 0};
                src->SetColorKey(DDCKEY_SRCBLT, (op & 0x80) ? nullptr : &key);
                break;
            }
            case 4: {
                RECT r = in.Rect();
                DDSURFACEDESC desc{};
                desc.dwSize = sizeof(desc);
                if (dst->Lock((op & 0x80) ? nullptr : &r, &desc, DDLOCK_WAIT, nullptr) == DD_OK) {
                    // Touch the first and the last byte the lock promises.
                    auto* p = static_cast<uint8_t*>(desc.lpSurface);
                    LONG rows = (op & 0x80) ? LONG(desc.dwHeight) : r.bottom - r.top;
                    LONG cols = (op & 0x80) ? LONG(desc.dwWidth) : r.right - r.left;
                    int bpp = int(desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
                    // An empty rectangle has no last byte to touch.
                    if (rows > 0 && cols > 0) {
                        p[0] ^= 1;
                        // With 2 rows, 3 columns, a pitch of 16 and 2 bytes per pixel this is
                        // offset 16 + 6 - 1 = 21. The XOR both reads and writes.
                        p[ptrdiff_t(rows - 1) * desc.lPitch + ptrdiff_t(cols) * bpp - 1] ^= 1;
                    }
                    dst->Unlock(nullptr);
                }
                break;
            }
            case 5:
                if (bits == 8) dst->SetPalette((op & 0x80) ? nullptr : palette);
                break;
            default: {
                static const DWORD kModes[][3] = {{320, 240, 16}, {640, 480, 8}, {400, 300, 32}};
                const DWORD* m = kModes[in.Byte() % 3];
                dd->SetDisplayMode(m[0], m[1], m[2]);
                // Restoring is optional, so later operations also meet surfaces lost in the mode
                // change.
                if (op & 0x80)
                    for (auto* surface : s) surface->Restore();
                break;
            }
        }
    }
    for (auto* surface : s)
        if (surface) surface->Release();
    other->Release();
    palette->Release();
    return 0;
}
