// The stand-ins of k3d_standins.h.
#include "tests/support/k3d_standins.h"

#include <cstdio>

#include "CNuoc/CNuoc.h"
#include "Common.h"
#include "DSound/DxSound.h"
#include "ErrorLog.h"
#include "Helper/ShowDesk.h"
#include "platform/core/runtime.h"

// Answers the calls of the surrounding modules by noting them in g_standIns, with success as the
// result except where the render callback of RenderFrame returns false. The frame and desk
// counters advance on every call, while the lists grow only under record and output appears only
// under print.
StandIns g_standIns;

void ReportError(HRESULT code, const char* file, int line) {
    if (g_standIns.record) g_standIns.reports.push_back(code);
    if (g_standIns.print) std::fprintf(stderr, "report 0x%08X %s:%d\n", unsigned(code), file, line);
}

bool RenderFrame() {
    ++g_standIns.frames;
    const bool ok = g_standIns.render ? g_standIns.render() : true;
    // Presents even when render fails, and after it, so the callback runs before this frame's
    // clock step.
    kl::clock::Present();
    return ok;
}

bool PlayEffect(int slot) {
    if (g_standIns.record) g_standIns.effects.push_back({slot, kl::clock::Now()});
    if (g_standIns.print) {
        std::printf("effect slot=%d t=%u\n", slot, unsigned(kl::clock::Now()));
        std::fflush(stdout);
    }
    return true;
}

bool ShowDesk() {
    ++g_standIns.desks;
    if (g_standIns.print) {
        std::printf("desk t=%u\n", unsigned(kl::clock::Read()));  // GetTickCount's reading
        std::fflush(stdout);
    }
    return true;
}

CNuoc g_water;
CNuoc::CNuoc() : count(0), meshes{} {}
CNuoc::~CNuoc() = default;
bool CNuoc::UpdateWater(float elapsed) {
    if (g_standIns.record) g_standIns.waterSteps.push_back(elapsed);
    return true;
}
