// Stand-ins for the walkthrough's modules around navigation, for the tests
// and benchmarks that build navigation from its sources (DInput, PosVal,
// Camera, InputDevices, Globals) without the rest of the program: the
// error log (ReportError), the frame rendering (RenderFrame), the sound
// effects (PlayEffect), the water (CNuoc), the desk (ShowDesk) and the
// database's info texts (LoadInfoText, in an object file of its own so
// that a target built with the real reader keeps it). What they were asked
// to do is kept in g_standIns.
#pragma once

#include <functional>
#include <vector>

#include "platform/win/types.h"

struct EffectPlayed {
    int slot;
    DWORD tick;
};

struct StandIns {
    std::vector<HRESULT> reports;
    std::vector<EffectPlayed> effects;
    std::vector<float> waterSteps;
    std::vector<DWORD> infoLoads;  // ids given to LoadInfoText
    int desks = 0;                 // ShowDesk calls
    int frames = 0;                // RenderFrame calls
    // Draws the frame for RenderFrame (the default draws nothing); every
    // frame then presents, which moves the virtual clock by one step.
    std::function<bool()> render;
    // Also print effects ("effect slot=N t=MS"), desks ("desk t=MS") and
    // reports, for scripted runs that read them from the output.
    bool print = false;
    // Keep no records (benchmarks, which call them millions of times).
    bool record = true;
};
extern StandIns g_standIns;
