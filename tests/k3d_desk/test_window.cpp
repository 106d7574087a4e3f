// The skinned window base on our window system: what a present composes
// and copies, in which order, and that presented parts are not asked for
// again.
#include "tests/k3d_desk/desk_fixture.h"

using namespace desktest;

namespace {

TEST_F(DeskFixture, PresentOfAWindowOutsideTheRootDoesNothing) {
    Solid far(kRed);
    ASSERT_TRUE(far.Make(700, 500, 40, 40, main));  // a sibling of the root, off the desk
    const int cursor = kl::win::CursorShowCount();
    far.Present();
    EXPECT_EQ(far.composed, 0);
    EXPECT_EQ(root.composed, 0);
    EXPECT_EQ(At(primary, 638, 478), kSentinel);
    EXPECT_EQ(kl::win::CursorShowCount(), cursor);
}

TEST_F(DeskFixture, PresentTouchingOnlyTheRootShowsItsBackground) {
    Solid child(kRed);
    ASSERT_TRUE(child.Make(300, 300, 50, 50, root.m_hWnd));
    RECT r{10, 10, 60, 40};
    const int cursor = kl::win::CursorShowCount();
    root.Present(&r);
    EXPECT_EQ(child.composed, 0);
    EXPECT_EQ(At(primary, 10, 10), kGrey);
    EXPECT_EQ(At(primary, 59, 39), kGrey);
    EXPECT_EQ(At(primary, 60, 39), kSentinel) << "only the rectangle is copied";
    EXPECT_EQ(At(primary, 320, 320), kSentinel) << "the child is not shown";
    EXPECT_EQ(kl::win::CursorShowCount(), cursor) << "the pointer is shown again after the copy";
}

TEST_F(DeskFixture, WhereSiblingsOverlapTheLaterOneShowsAndChildrenLieOverParents) {
    Solid older(kRed), newer(kGreen);
    ASSERT_TRUE(older.Make(100, 100, 100, 100, root.m_hWnd));
    ASSERT_TRUE(newer.Make(150, 150, 100, 100, root.m_hWnd));
    Solid inner(kBlue);
    ASSERT_TRUE(inner.Make(10, 10, 20, 20, older.m_hWnd));
    // A present of the older window's part recomposes everything over it.
    older.Present();
    EXPECT_EQ(At(primary, 120, 120), kBlue);
    EXPECT_EQ(At(primary, 140, 140), kRed);
    EXPECT_EQ(At(primary, 175, 175), kGreen);
    EXPECT_EQ(At(primary, 199, 199), kGreen);
    EXPECT_EQ(At(primary, 220, 220), kSentinel) << "outside the older window nothing is copied";
    // Hidden windows are not drawn.
    ShowWindow(newer.m_hWnd, SW_HIDE);
    older.Present();
    EXPECT_EQ(At(primary, 175, 175), kRed);
}

TEST_F(DeskFixture, AfterAPresentNoPaintComesForThePresentedPart) {
    Solid child(kRed);
    ASSERT_TRUE(child.Make(20, 20, 30, 30, root.m_hWnd));
    RECT update;
    ASSERT_TRUE(GetUpdateRect(child.m_hWnd, &update, FALSE)) << "a new window waits to be painted";
    root.Present();
    EXPECT_FALSE(GetUpdateRect(child.m_hWnd, &update, FALSE));
    EXPECT_FALSE(GetUpdateRect(root.m_hWnd, &update, FALSE));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_PAINT) {
            EXPECT_TRUE(msg.hwnd != child.m_hWnd && msg.hwnd != root.m_hWnd) << "a paint for a presented window";
        }
        DispatchMessage(&msg);
    }
    // A part invalidated again comes back as a paint of that part only.
    RECT part{5, 5, 10, 10};
    InvalidateRect(child.m_hWnd, &part, FALSE);
    Fill(primary, kSentinel);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, UINT(WM_PAINT));
    ASSERT_EQ(msg.hwnd, child.m_hWnd);
    DispatchMessage(&msg);
    EXPECT_EQ(At(primary, 25, 25), kRed);
    EXPECT_EQ(At(primary, 31, 31), kSentinel);
}

}  // namespace
