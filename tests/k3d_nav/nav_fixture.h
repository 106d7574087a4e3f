// What the navigation tests share: a scene with the visitor's body and
// camera frames, built afresh for each test on the virtual clock, input
// devices on a real window, builders for floors, walls and boxes, and the
// records the stand-ins for the surrounding modules keep (reports, rendered
// frames, sound effects, water steps, information texts loaded).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/input.h"
#include "platform/d3drm/d3drm.h"
#include "platform/win/win.h"
#include "tests/support/k3d_standins.h"


class NavTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A horizontal rectangle at height y over [x0, x1] x [z0, z1].
    void Floor(float x0, float z0, float x1, float z1, float y);
    // A vertical wall across z = z over [x0, x1], from y0 to y1, facing -z.
    void WallZ(float z, float x0, float x1, float y0, float y1);
    // A solid box: its top, and its four sides.
    void Box(float x0, float z0, float x1, float z1, float height, float base = 0);

    // Puts the body at a world position, heading `yaw` radians to the right
    // of +z, the camera level at its origin.
    void Place(float x, float y, float z, float yaw = 0);
    D3DVECTOR BodyPos();
    D3DVECTOR BodyDir();
    // The heading of the body, radians right of +z.
    float Yaw();

    static void Key(bool down, int vk);
    static void ButtonEvent(kl::input::Button button, bool down);
    // One main-loop pass: a presented frame, then a navigation step.
    static void Frame();
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    IDirect3DRM3* rm = nullptr;
    HWND hwnd = nullptr;

private:
    void AddFaces(const std::vector<D3DVECTOR>& v, const std::vector<DWORD>& quads);
};

inline float Dist(const D3DVECTOR& a, const D3DVECTOR& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
