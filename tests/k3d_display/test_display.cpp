// The display set up for real on the demo CD: the start-up mode and driver
// of each profile value, the view size keys, mode and driver changes with
// the metrics, map and view following them, the keys that wait for the
// scene, the waiting text of the full-screen switch, activation, and the
// statistics overlay with its map arrow.
#include <cmath>
#include <vector>

#include "LoadDBFile/Loadxdb.h"
#include "display_fixture.h"
#include "platform/core/bmp.h"

namespace {

using k3ddisplay::DisplayTest;
using k3ddisplay::Pixels;
using k3ddisplay::Read;

// Drives the whole display through a window: a test starts it with a profile value, sends keys or
// characters or calls the device layer directly, then compares the globals, the Direct3D device
// and the pixels read from the surfaces. The start picks mode and driver; a later change of either
// moves the metrics, the map and the viewport along, and RenderFrame draws with the result. The
// state lives in globals, so the window tests call Start before they look at anything, while the
// map point test sets the few values it needs itself.
struct StartCase {
    const char* value;
    const char* mode;
    bool smooth;
};

class StartModes : public DisplayTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartModes, StartInTheModeAndDriverOfTheTable) {
    const StartCase& c = GetParam();
    Start(c.value);
    EXPECT_EQ(ModeName(), c.mode);
    // Min asks for this driver by name; the other values leave the choice to the rule, which
    // prefers mono lighting between software drivers.
    EXPECT_EQ(DriverName(), "Ramp Emulation");
    EXPECT_TRUE(g_dl.bFullscreen);
    EXPECT_TRUE(g_bSceneReady);
    EXPECT_FALSE(g_bShowStatistics);
    // Smoothing is one choice seen in three places: the flag, the device's dithering and its
    // texture filter.
    EXPECT_EQ(g_bDither, c.smooth);
    EXPECT_EQ(g_pDevice->GetDither(), BOOL(c.smooth));
    EXPECT_EQ(g_pDevice->GetTextureQuality(), c.smooth ? D3DRMTEXTURE_LINEAR : D3DRMTEXTURE_NEAREST);
    EXPECT_EQ(g_pDevice->GetQuality(), D3DRMRENDER_FLAT);
    EXPECT_EQ(g_pDevice->GetRenderMode(), DWORD(D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE));
    EXPECT_EQ(g_pDevice->GetShades(), 32u);
    // The scale is measured against 640x480: a width of 400 gives 0.625 and 1024 gives 1.6.
    EXPECT_FLOAT_EQ(g_fUiScaleX, float(g_nScreenWidth) / 640.0f);
    EXPECT_FLOAT_EQ(g_fUiScaleY, float(g_nScreenHeight) / 480.0f);
    EXPECT_FLOAT_EQ(g_fFrontPlane, 0.08f);
    EXPECT_EQ(g_pViewport->GetWidth(), DWORD(g_nScreenWidth));
    EXPECT_FLOAT_EQ(g_pViewport->GetBack(), 5000.0f);
    EXPECT_STREQ(g_dlConfig.szWantedDriver, "") << "the configured name serves the first choice only";
    ASSERT_NE(g_pMapImage, nullptr);
    D3DVECTOR p{};
    g_pBody->GetPosition(g_pScene, &p);
    EXPECT_NEAR(p.x, 5.7f, 1e-5);
    EXPECT_NEAR(p.z, 28.35f, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(ProfileValues, StartModes,
                         ::testing::Values(StartCase{"Min", "400x300x16", false}, StartCase{"Auto", "640x480x16", false},
                                           StartCase{"Good", "800x600x16", true}, StartCase{"Max", "1024x768x16", true},
                                           StartCase{"Medium", "640x480x16", false},
                                           StartCase{"min", "640x480x16", false},
                                           StartCase{nullptr, "640x480x16", false}),
                         [](const auto& info) {
                             // A std::string cannot be built from a null pointer, so the absent
                             // value gets a name of its own; gtest also needs the names to be
                             // unique, which Min and min are by case.
                             return std::string(info.param.value ? info.param.value : "Absent");
                         });

TEST_F(DisplayTest, NumericPadPlusStopsAtFullScreenAndMinusShrinksTheViewCentred) {
    Start("Auto");
    // The view already fills the screen, so the scale stays at 1 instead of growing to 1.2.
    EXPECT_EQ(Key(VK_ADD), 0);
    EXPECT_FLOAT_EQ(g_fViewScale, 1.0f);
    EXPECT_EQ(g_pViewport->GetX(), 0);
    EXPECT_EQ(g_pViewport->GetWidth(), 640u);
    EXPECT_EQ(g_pViewport->GetHeight(), 480u);
    float scale = 1.0f;
    for (int press = 1; press <= 3; ++press) {
        Key(VK_SUBTRACT);
        scale *= 0.8333333f;
        // Sizes and corner are each truncated from the exact float: the first press gives 533.33,
        // so a width of 533, and a left edge of 53.33, so 53.
        float w = 640.0f * scale, h = 480.0f * scale;
        EXPECT_EQ(g_pViewport->GetWidth(), DWORD(w)) << press;
        EXPECT_EQ(g_pViewport->GetHeight(), DWORD(h)) << press;
        EXPECT_EQ(g_pViewport->GetX(), LONG((640.0f - w) * 0.5f)) << press;
        EXPECT_EQ(g_pViewport->GetY(), LONG((480.0f - h) * 0.5f)) << press;
        EXPECT_FLOAT_EQ(g_fPlanePerPixelX, std::fabs(g_fPlaneRight - g_fPlaneLeft) / w);
        // Negative because pixel rows count downward while the view plane's y grows upward.
        EXPECT_LT(g_fPlanePerPixelY, 0.0f);
    }
    Key(VK_ADD);
    EXPECT_FLOAT_EQ(g_fViewScale, scale * 1.2f);
}

TEST_F(DisplayTest, ModeChangesMoveMetricsMapAndViewWithThem) {
    Start("Auto");
    int mapWidth640 = g_nMapWidth, mapHeight640 = g_nMapHeight;
    Key(VK_SUBTRACT);
    Key(VK_F5);  // the sorted list runs from large to small within a depth
    EXPECT_EQ(ModeName(), "512x384x16");
    EXPECT_FLOAT_EQ(g_fUiScaleX, 0.8f);
    EXPECT_FLOAT_EQ(g_fUiScaleY, 0.8f);
    EXPECT_NEAR(g_nMapWidth, mapWidth640 * 0.8, 1.0);
    EXPECT_NEAR(g_nMapHeight, mapHeight640 * 0.8, 1.0);
    // The view scale from the press before F5 outlives the mode change: 512 gives 426.67, so a
    // width of 426 starting at 42.
    EXPECT_EQ(g_pViewport->GetWidth(), DWORD(512.0f * 0.8333333f));
    EXPECT_EQ(g_pViewport->GetX(), LONG((512.0f - 512.0f * 0.8333333f) * 0.5f));
    EXPECT_TRUE(RenderFrame());

    Key(VK_F6);
    Key(VK_F6);
    EXPECT_EQ(ModeName(), "800x600x16");
    EXPECT_EQ(g_nMapWidth, int(float(mapWidth640) / 1.0f * 1.25f)) << "the map is made anew at the new scale";

    // Past either end the walk wraps around.
    ASSERT_TRUE(DL_FullScreen(g_dl.nModes - 1));
    // The walk starts at the last valid index, so next goes to 0 and previous comes back from
    // there.
    ChangeDisplayMode(MODE_NEXT);
    EXPECT_EQ(g_dl.nCurrentMode, 0);
    ChangeDisplayMode(MODE_PREVIOUS);
    EXPECT_EQ(g_dl.nCurrentMode, g_dl.nModes - 1);
}

TEST_F(DisplayTest, ModesTheDriverCannotUseAreSkipped) {
    Start("Auto");
    Key(VK_F8);
    ASSERT_EQ(DriverName(), "RGB Emulation");
    // bThisDriverCanDo follows the current driver: after the change to RGB Emulation it is false
    // for just the 8-bit modes.
    for (int i = 0; i < g_dl.nModes; ++i) EXPECT_EQ(g_dl.modes[i].bThisDriverCanDo, g_dl.modes[i].bpp != 8) << i;
    // From the smallest 16-bit mode the next usable one wraps to the top of
    // the list, past the 8-bit modes this driver cannot render in.
    int smallest16 = -1;
    // There is no break: the list runs from large to small within a depth, so the last match is
    // the smallest.
    for (int i = 0; i < g_dl.nModes; ++i)
        if (g_dl.modes[i].bpp == 16) smallest16 = i;
    ASSERT_TRUE(DL_FullScreen(smallest16));
    Key(VK_F5);
    EXPECT_EQ(g_dl.modes[g_dl.nCurrentMode].bpp, 32);
    EXPECT_EQ(g_dl.nCurrentMode, 0);
}

TEST_F(DisplayTest, DriverKeysStepWithinTheListAndIgnoreTheConfiguredName) {
    Start("Min");
    ASSERT_EQ(g_dl.nCurrentDriver, 0);
    ASSERT_EQ(DriverName(), "Ramp Emulation");
    // An unchanged device pointer shows that a refused step did not rebuild the device.
    LPDIRECT3DRMDEVICE3 before = g_pDevice;
    EXPECT_EQ(Key(VK_F7), 0);
    EXPECT_EQ(g_dl.nCurrentDriver, 0) << "F7 at index 0 does nothing";
    EXPECT_EQ(g_pDevice, before);

    // The configured name for Min is Ramp Emulation, but the start used it up, so it does not pull
    // this step back.
    EXPECT_EQ(Key(VK_F8), 0);
    EXPECT_EQ(DriverName(), "RGB Emulation");
    EXPECT_EQ(g_pDevice->GetColorModel(), D3DCOLOR_RGB);
    EXPECT_EQ(ModeName(), "400x300x16") << "the mode stays when the new driver renders in it";
    EXPECT_TRUE(RenderFrame());

    int last = g_dl.nCurrentDriver;
    before = g_pDevice;
    Key(VK_F8);
    EXPECT_EQ(g_dl.nCurrentDriver, last) << "no driver above the last";
    EXPECT_EQ(g_pDevice, before);

    Key(VK_F7);
    EXPECT_EQ(DriverName(), "Ramp Emulation");
    EXPECT_EQ(g_pDevice->GetColorModel(), D3DCOLOR_MONO);

    // Asked for what does not exist, the layer says so and keeps its device.
    before = g_pDevice;
    // Indices run from 0, so nDrivers is one past the last driver. Both refusals leave a message
    // in DL_LastError and must come before the device is torn down, as the frame below still draws
    // with it.
    EXPECT_FALSE(DL_ChangeDriver(g_dl.nDrivers));
    EXPECT_STREQ(DL_LastError(), ("There is no Direct3D driver " + std::to_string(g_dl.nDrivers) + ".").c_str());
    EXPECT_FALSE(DL_FullScreen(-1));
    EXPECT_STREQ(DL_LastError(), "There is no display mode -1.");
    EXPECT_EQ(g_pDevice, before);
    EXPECT_TRUE(RenderFrame());
}

TEST_F(DisplayTest, ADriverThatCannotRenderTheModeMovesTheMode) {
    Start("Auto");
    int mode8 = -1;
    for (int i = 0; i < g_dl.nModes; ++i)
        if (g_dl.modes[i].bpp == 8 && g_dl.modes[i].w == 640) mode8 = i;
    ASSERT_GE(mode8, 0);
    ASSERT_TRUE(DL_FullScreen(mode8));
    // After a direct DL_FullScreen call the test applies the render settings itself before it
    // draws a frame.
    ApplyRenderSettings();
    EXPECT_EQ(ModeName(), "640x480x8");
    ASSERT_NE(g_dl.lpPalette, nullptr) << "8-bit modes get a palette";
    EXPECT_TRUE(RenderFrame());
    Key(VK_F8);
    EXPECT_EQ(DriverName(), "RGB Emulation");
    // RGB Emulation cannot render at 8 bits, so the depth has to change while the width is kept.
    EXPECT_EQ(g_dl.modes[g_dl.nCurrentMode].w, 640);
    EXPECT_NE(g_nScreenDepth, 8);
}

TEST_F(DisplayTest, ModeAndChatKeysWaitForTheScene) {
    Start("Auto");
    g_bSceneReady = false;
    int mode = g_dl.nCurrentMode;
    Key(VK_F5);
    Key(VK_F6);
    EXPECT_EQ(g_dl.nCurrentMode, mode);
    Char('\r');
    EXPECT_FALSE(g_bChatActive);
    g_infoText[0] = 0;
    Char(27);
    EXPECT_EQ(g_infoText[0], 0) << "Esc opens no desk before the scene is ready";
    // The view size, smoothing and statistics keys do not wait.
    Key(VK_SUBTRACT);
    EXPECT_LT(g_fViewScale, 1.0f);
    Char('\t');
    EXPECT_TRUE(g_bShowStatistics);
    Char('\t');
    EXPECT_FALSE(g_bShowStatistics);
    g_bSceneReady = true;
    // The same key now works, which shows that the flag alone held it back.
    Key(VK_F5);
    EXPECT_NE(g_dl.nCurrentMode, mode);
}

TEST_F(DisplayTest, F1TogglesDitherAndFilteringTogether) {
    Start("Auto");
    EXPECT_EQ(Key(VK_F1), 0);
    // Auto starts with both off. The flags and the device are checked apart, because a flag could
    // change without reaching the device.
    EXPECT_TRUE(g_bDither && g_bBilinear);
    EXPECT_TRUE(g_pDevice->GetDither());
    EXPECT_EQ(g_pDevice->GetTextureQuality(), D3DRMTEXTURE_LINEAR);
    Key(VK_F1);
    EXPECT_FALSE(g_bDither || g_bBilinear);
    EXPECT_FALSE(g_pDevice->GetDither());
    EXPECT_EQ(g_pDevice->GetTextureQuality(), D3DRMTEXTURE_NEAREST);
}

TEST_F(DisplayTest, FullScreenSwitchShowsTheWaitingTextUntilTheFirstFrame) {
    Start("Auto");
    // Even a switch to the current mode goes through the layer's full-screen step, and so puts up
    // the text.
    ASSERT_TRUE(DL_FullScreen(g_dl.nCurrentMode));
    Pixels front = Read(g_dl.lpFrontBuffer);
    int white = 0, whiteFar = 0;
    // The conditional picks which counter goes up, so a white pixel outside the 300x20 corner
    // counts as stray.
    for (int y = 0; y < front.height; ++y)
        for (int x = 0; x < front.width; ++x)
            if (front.At(x, y) == 0xFFFFFF) (y < 20 && x < 300 ? white : whiteFar)++;
    EXPECT_GT(white, 50) << "the text at the top-left corner";
    EXPECT_EQ(whiteFar, 0);
    ApplyRenderSettings();
    ASSERT_TRUE(RenderFrame());
    front = Read(g_dl.lpFrontBuffer);
    Pixels back = Read(g_dl.lpBackBuffer);
    // Equal pixels mean that the back buffer keeps the frame while it is shown: a plain exchange
    // of the two would leave the waiting text in the back buffer.
    EXPECT_EQ(front.rgb, back.rgb) << "the first frame replaces it";
}

TEST_F(DisplayTest, NoFrameWhileInactiveAndLostSurfacesComeBack) {
    Start("Auto");
    SendMessage(window_->m_hWnd, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(RenderFrame());
    // Another program changes the mode meanwhile: every surface is lost.
    LPDIRECTDRAW other = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
    ASSERT_EQ(other->SetDisplayMode(800, 600, 16), DD_OK);
    EXPECT_EQ(g_dl.lpBackBuffer->IsLost(), DDERR_SURFACELOST);
    // DirectDraw restores a surface only in the mode it was made in, so the mode goes back to
    // 640x480x16 before the window is activated again.
    ASSERT_EQ(other->SetDisplayMode(640, 480, 16), DD_OK);
    other->Release();
    SendMessage(window_->m_hWnd, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(RenderFrame());
    EXPECT_EQ(g_dl.lpFrontBuffer->IsLost(), DD_OK);
    EXPECT_EQ(g_dl.lpBackBuffer->IsLost(), DD_OK);
    EXPECT_EQ(ModeName(), "640x480x16");
}

// The arrow's tip seen from the visitor's circle on the map: the mean of the
// yellow pixels more than 8 pixels from the centre.
bool ArrowDirection(const Pixels& p, POINT centre, double* dx, double* dy) {
    double sx = 0, sy = 0;
    int n = 0;
    // The arrow is sought within 20 pixels of the centre, clamped at the picture's edges.
    for (int y = std::max(0, int(centre.y) - 20); y < std::min(p.height, int(centre.y) + 21); ++y)
        for (int x = std::max(0, int(centre.x) - 20); x < std::min(p.width, int(centre.x) + 21); ++x) {
            if (p.At(x, y) != 0xFFFF00) continue;
            double ox = x - centre.x, oy = y - centre.y;
            // 64 is 8 squared: nearer pixels belong to the circle and would pull the mean toward
            // the centre.
            if (ox * ox + oy * oy <= 64) continue;
            sx += ox;
            sy += oy;
            ++n;
        }
    // Without this a picture with no arrow would divide by zero; the outputs are then left as they
    // were.
    if (n == 0) return false;
    *dx = sx / n;
    *dy = sy / n;
    return true;
}

TEST_F(DisplayTest, StatisticsShowTextWithShadowAndTheMapArrowTurnsWithTheView) {
    Start("Auto");
    g_fFramesPerSecond = 42.5f;
    Char('\t');
    ASSERT_TRUE(g_bShowStatistics);
    ASSERT_TRUE(RenderFrame());
    Pixels p = Read(g_dl.lpBackBuffer);

    // Three lines of white text, each white pixel with its shadow one pixel
    // down and right (unless that is text itself).
    int rowsWithText = 0;
    for (int y = 0; y < 60; ++y) {
        bool any = false;
        for (int x = 0; x < 200; ++x) {
            if (p.At(x, y) != 0xFFFFFF) continue;
            any = true;
            // x + 1 and y + 1 reach at most 200 and 60, well inside the 640x480 picture.
            uint32_t shadow = p.At(x + 1, y + 1);
            EXPECT_TRUE(shadow == 0 || shadow == 0xFFFFFF) << x << "," << y;
        }
        rowsWithText += any;
    }
    EXPECT_GT(rowsWithText, 15);

    // The map in the top-right corner, the visitor at its place.
    int mapPixels = 0;
    for (int y = 0; y < g_nMapHeight; ++y)
        for (int x = g_nScreenWidth - g_nMapWidth; x < g_nScreenWidth; ++x) mapPixels += p.At(x, y) != 0;
    EXPECT_GT(mapPixels, g_nMapWidth * g_nMapHeight / 4);
    POINT centre = WorldToMap(5.7f, 28.35f);
    int circle = 0;
    for (int y = centre.y - 3; y <= centre.y + 3; ++y)
        for (int x = centre.x - 3; x <= centre.x + 3; ++x) circle += p.At(x, y) == 0xFFFF00u;
    EXPECT_GE(circle, 8) << "the visitor's circle";
    double dx = 0, dy = 0;
    ASSERT_TRUE(ArrowDirection(p, centre, &dx, &dy));
    EXPECT_GT(dy, 5.0) << "facing +x points down the map";
    EXPECT_LT(std::fabs(dx), 1.5);
    k3ddisplay::OutDir();

    // Turned to face +z, the arrow points right.
    ASSERT_EQ(g_pBody->SetOrientation(g_pScene, 0, 0, 1, 0, 1, 0), D3DRM_OK);
    ASSERT_TRUE(RenderFrame());
    p = Read(g_dl.lpBackBuffer);
    // The body only turned, so the centre found before still holds.
    ASSERT_TRUE(ArrowDirection(p, centre, &dx, &dy));
    EXPECT_GT(dx, 5.0);
    EXPECT_LT(std::fabs(dy), 1.5);
}

TEST_F(DisplayTest, TheSiteDrawsInThreePassesAndLeavesTheLandClipping) {
    Start("Auto", true);
    ASSERT_NE(g_pSkyFrame, nullptr);
    ASSERT_NE(g_pLandFrame, nullptr);
    EXPECT_FLOAT_EQ(g_pViewport->GetBack(), 5000.0f) << "before the first frame";
    ASSERT_TRUE(RenderFrame());
    // The land pass's back plane is still set after the frame; without land it stays at 5000, as
    // the next test shows.
    EXPECT_FLOAT_EQ(g_pViewport->GetBack(), 105.0f);
    EXPECT_EQ(g_pAmbientLight->GetColor() & 0xFFFFFF, 0xFFFFFFu) << "white between frames";
    EXPECT_FALSE(g_rebuildImpostors);
    LPDIRECT3DRMLIGHTARRAY lights = nullptr;
    ASSERT_EQ(g_pLightFrame->GetLights(&lights), D3DRM_OK);
    EXPECT_EQ(lights->GetSize(), 0u) << "the directional light lights the scene pass only";
    // GetLights hands over a reference, which the test has to give back.
    lights->Release();
    EXPECT_GT(g_frameTimings.scenePass, 0);
    EXPECT_GT(g_frameTimings.skyPass, 0);
    EXPECT_GT(g_frameTimings.landPass, 0);
    Key(VK_F5);
    EXPECT_TRUE(g_rebuildImpostors) << "a mode change rebuilds the impostors";
    ASSERT_TRUE(RenderFrame());
    EXPECT_FALSE(g_rebuildImpostors);
    // The picture has sky at the top and ground at the bottom.
    Pixels p = Read(g_dl.lpBackBuffer);
    EXPECT_NE(p.At(p.width / 2, 5), 0u);
    EXPECT_NE(p.At(p.width / 2, p.height - 5), 0u);
}

TEST_F(DisplayTest, WithoutSkyAndLandTheirPassesAreSkipped) {
    Start("Auto");
    ASSERT_EQ(g_pSkyFrame, nullptr);
    ASSERT_EQ(g_pLandFrame, nullptr);
    ASSERT_TRUE(RenderFrame());
    // A time of zero marks a pass that did not run.
    EXPECT_EQ(g_frameTimings.skyPass, 0);
    EXPECT_EQ(g_frameTimings.landPass, 0);
    EXPECT_FLOAT_EQ(g_pViewport->GetBack(), 5000.0f);
}

TEST_F(DisplayTest, FramesFollowTheLookMode) {
    Start("Auto");
    EXPECT_FLOAT_EQ(g_nav.walkSpeed, 1.5f);
    g_nav.pickedInfoId = 7;
    g_nav.ctrlHeld = true;
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(g_nav.pickedInfoId, 7u) << "kept while CTRL is held";
    g_nav.ctrlHeld = false;
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(g_nav.pickedInfoId, 0u);

    // A locked view turns to its point: one to the visitor's +z side.
    g_nav.viewLocked = true;
    g_nav.lookTarget = {5.7f, 0.05f, 38.35f};
    // The target shares the visitor's x and lies 38.35 - 28.35 = 10 units further along z, so the
    // camera should end up looking along +z with no x part.
    ASSERT_TRUE(RenderFrame());
    g_nav.viewLocked = false;
    D3DVECTOR dir{}, up{};
    ASSERT_EQ(g_pCamera->GetOrientation(g_pScene, &dir, &up), D3DRM_OK);
    EXPECT_NEAR(dir.z, 1.0f, 1e-3);
    EXPECT_NEAR(dir.x, 0.0f, 1e-3);
}

TEST(MapPoint, WorldCornersLandOnTheMapCorners) {
    // No display is started here: WorldToMap works from these sizes, which are set by hand.
    g_nScreenWidth = 640;
    g_nMapWidth = 130;
    g_nMapHeight = 364;
    POINT topLeft = WorldToMap(-44.788f * kUnit, -113.759f * kUnit);
    EXPECT_EQ(topLeft.x, 640 - 130);
    EXPECT_EQ(topLeft.y, 0);
    // The x extent runs down the map's height with the width's factor, as
    // the map was drawn.
    POINT far = WorldToMap((-44.788f + 1302.149f) * kUnit, (-113.759f + 3638.928f) * kUnit);
    // The map's left edge is at 510, so the far corner lands near 874, past the 640-pixel screen:
    // WorldToMap does not clip. One pixel of slack covers the rounding.
    EXPECT_NEAR(far.x, 640 - 130 + 364, 1);
    EXPECT_NEAR(far.y, 130, 1);
}

}  // namespace
