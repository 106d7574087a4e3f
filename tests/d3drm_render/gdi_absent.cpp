// Local workaround, built only while the GDI module is not in the tree: the
// DirectDraw module (pulled in through textures made from surfaces) refers
// to these, and the renderer tests never reach them. Remove with kl_gdi.
#include "platform/gdi/pixels.h"

namespace kl::gdi {
PixelTarget& Screen() {
    static PixelTarget screen;
    return screen;
}
void SetScreenMode(int, int, int) {}
void ShowScreen() {}
HDC CreateTargetDC(const PixelTarget&) { return nullptr; }
}  // namespace kl::gdi

BOOL DeleteDC(HDC) { return FALSE; }
