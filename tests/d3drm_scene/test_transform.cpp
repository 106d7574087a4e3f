// Frame transform algebra against hand-computed cases: positions and
// orientations relative to other frames, rotation sense and Move, combine
// orders, inverse transforms, hierarchy boxes, the vector helpers.
#include "tests/d3drm_scene/scene_test.h"

namespace {

using scene_test::Near;
// Each frame test starts from the same small tree, changes it through the frame interface and
// reads the result back as positions, directions or whole matrices. The fixture's Pos and Dir do
// most of the reading, with a null reference frame standing for world coordinates. The root is
// never moved, so coordinates relative to it equal world coordinates, and several expected values
// depend on that. Motion set with SetRotation or SetVelocity shows up only after Move. The last
// test needs no frames and checks the free vector and colour functions.
constexpr float kPi = 3.14159265f;

class Transforms : public scene_test::SceneTest {
protected:
    // root
    //  +- a   at (1, 2, 3), turned a quarter about y (its x axis is world -z)
    //      +- b   at (1, 0, 0) in a's coordinates
    void SetUp() override {
        SceneTest::SetUp();
        root = NewFrame(nullptr);
        a = NewFrame(root);
        b = NewFrame(a);
        // The rotation has to come before the position: D3DRMCOMBINE_REPLACE overwrites the whole
        // local transform, so in the other order a would end up at the origin.
        ASSERT_EQ(a->AddRotation(D3DRMCOMBINE_REPLACE, 0, 1, 0, kPi / 2), D3DRM_OK);
        ASSERT_EQ(a->SetPosition(root, 1, 2, 3), D3DRM_OK);
        ASSERT_EQ(b->SetPosition(a, 1, 0, 0), D3DRM_OK);
    }
    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. If the call
    // fails the test goes on with p, which starts as zeros.
    D3DVECTOR Pos(IDirect3DRMFrame3* f, IDirect3DRMFrame3* ref) {
        D3DVECTOR p{};
        EXPECT_EQ(f->GetPosition(ref, &p), D3DRM_OK);
        return p;
    }
    // Returns the forward axis and hands back the up axis only when the caller passes somewhere to
    // put it. Both are expressed in ref's coordinates.
    D3DVECTOR Dir(IDirect3DRMFrame3* f, IDirect3DRMFrame3* ref, D3DVECTOR* up = nullptr) {
        D3DVECTOR d{}, u{};
        EXPECT_EQ(f->GetOrientation(ref, &d, &u), D3DRM_OK);
        if (up) *up = u;
        return d;
    }
    IDirect3DRMFrame3 *root = nullptr, *a = nullptr, *b = nullptr;
};

TEST_F(Transforms, PositionsRelativeToAnyFrame) {
    struct Case {
        const char* name;
        IDirect3DRMFrame3* frame;
        IDirect3DRMFrame3* ref;
        D3DVECTOR expected;
    } cases[] = {
        {"a in world", a, nullptr, {1, 2, 3}},
        {"a in root", a, root, {1, 2, 3}},
        {"b in world", b, nullptr, {1, 2, 2}},  // a's x axis points along world -z
        {"b in a", b, a, {1, 0, 0}},
        {"a in b", a, b, {-1, 0, 0}},
        // world (0,0,0) - b = (-1,-2,-2), read on b's axes x = -z, y = y, z = x
        {"root in b", root, b, {2, -2, -1}},
    };
    for (const auto& c : cases) EXPECT_TRUE(Near(Pos(c.frame, c.ref), c.expected)) << c.name;
}

// The reference frame only says how to read the numbers; c stays a child of root. b has a's
// orientation, so its z axis is world +x and c lands at (1,2,2) + (1,0,0) = (2,2,2).
TEST_F(Transforms, SetPositionAndOrientationRelativeToAnotherFrame) {
    auto* c = NewFrame(root);
    ASSERT_EQ(c->SetPosition(b, 0, 0, 1), D3DRM_OK);  // one unit along b's z, which is world +x
    EXPECT_TRUE(Near(Pos(c, nullptr), {2, 2, 2}));
    ASSERT_EQ(c->SetOrientation(a, 0, 0, 1, 0, 1, 0), D3DRM_OK);
    D3DVECTOR up;
    EXPECT_TRUE(Near(Dir(c, nullptr, &up), {1, 0, 0}));
    EXPECT_TRUE(Near(up, {0, 1, 0}));
    EXPECT_TRUE(Near(Dir(c, a, &up), {0, 0, 1}));
    EXPECT_TRUE(Near(Pos(c, nullptr), {2, 2, 2})) << "orientation keeps the position";

    // Up is made perpendicular to the direction.
    ASSERT_EQ(c->SetOrientation(nullptr, 0, 0, 2, 0, 1, 1), D3DRM_OK);
    EXPECT_TRUE(Near(Dir(c, nullptr, &up), {0, 0, 1}));
    EXPECT_TRUE(Near(up, {0, 1, 0}));
}

// The rejected inputs are a zero direction, an up vector parallel to the direction (which leaves
// no way to build a third axis), a NaN and an infinity. The final checks compare a with its SetUp
// state, so a call that failed after a partial write would be caught.
TEST_F(Transforms, BadOrientationChangesNothing) {
    ASSERT_EQ(a->SetOrientation(nullptr, 0, 0, 0, 0, 1, 0), D3DRMERR_BADVALUE);
    ASSERT_EQ(a->SetOrientation(nullptr, 0, 1, 0, 0, 2, 0), D3DRMERR_BADVALUE);
    ASSERT_EQ(a->SetOrientation(nullptr, NAN, 0, 1, 0, 1, 0), D3DRMERR_BADVALUE);
    ASSERT_EQ(a->SetPosition(nullptr, INFINITY, 0, 0), D3DRMERR_BADVALUE);
    EXPECT_TRUE(Near(Dir(a, nullptr), {1, 0, 0}));
    EXPECT_TRUE(Near(Pos(a, nullptr), {1, 2, 3}));
}

// The offset is read on the axes and origin a has before the call: (1,2,3) plus 2 along world +x
// gives (3,2,3). b keeps its local offset of world (0,0,-1) and so follows to (3,2,2).
TEST_F(Transforms, SetPositionRelativeToItselfMovesAlongOwnAxes) {
    ASSERT_EQ(a->SetPosition(a, 0, 0, 2), D3DRM_OK);  // a looks along world +x
    EXPECT_TRUE(Near(Pos(a, nullptr), {3, 2, 3}));
    EXPECT_TRUE(Near(Pos(b, nullptr), {3, 2, 2})) << "children move with their parent";
}

TEST_F(Transforms, SavedOrientationAndTransformRestoreTheFrame) {
    // Undoing a turn: read the orientation, turn, set the orientation back.
    auto* f = NewFrame(b);
    // An axis off the main axes fills the whole rotation part, so a swapped row or sign could not
    // hide behind zeros.
    ASSERT_EQ(f->AddRotation(D3DRMCOMBINE_REPLACE, 0.3f, 1, 0.2f, 0.9f), D3DRM_OK);
    D3DRMMATRIX4D before, after;
    ASSERT_EQ(f->GetTransform(nullptr, before), D3DRM_OK);
    D3DVECTOR d, u;
    ASSERT_EQ(f->GetOrientation(root, &d, &u), D3DRM_OK);
    ASSERT_EQ(f->SetRotation(f, 1, 0, 0, 1.2f), D3DRM_OK);
    // SetRotation only stores the spin; this Move turns f by 1.2 radians. The turn is about f's
    // own origin, so restoring the orientation is enough to bring back the whole matrix.
    ASSERT_EQ(f->Move(1.0f), D3DRM_OK);
    ASSERT_EQ(f->SetOrientation(root, d.x, d.y, d.z, u.x, u.y, u.z), D3DRM_OK);
    ASSERT_EQ(f->GetTransform(nullptr, after), D3DRM_OK);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(after[i][j], before[i][j], 1e-6) << i << "," << j;
    // Saving the world transform of a frame under the root and putting it back.
    ASSERT_EQ(a->GetTransform(nullptr, before), D3DRM_OK);
    // Moves a by 3 along world -z and 1 along world +x, from (1,2,3) to (2,2,0), so the restore
    // below has something to undo.
    ASSERT_EQ(a->SetPosition(a, 3, 0, 1), D3DRM_OK);
    // AddTransform works on the local transform while before holds the world one. The two agree
    // here because a's parent is the unmoved root; for a deeper frame such as b they would differ.
    ASSERT_EQ(a->AddTransform(D3DRMCOMBINE_REPLACE, before), D3DRM_OK);
    EXPECT_TRUE(Near(Pos(a, nullptr), {1, 2, 3}));
    EXPECT_TRUE(Near(Dir(a, nullptr), {1, 0, 0}));
}

TEST_F(Transforms, RotationSenseAndMove) {
    auto* f = NewFrame(root);
    ASSERT_EQ(f->SetPosition(nullptr, 5, 0, 0), D3DRM_OK);
    // +y turns the forward axis toward +x; Move applies theta x delta.
    ASSERT_EQ(f->SetRotation(f, 0, 1, 0, 2.0f), D3DRM_OK);
    // Turns by 2.0 * 0.25 = 0.5 radians, hence the sine and cosine of 0.5 below.
    ASSERT_EQ(f->Move(0.25f), D3DRM_OK);
    EXPECT_TRUE(Near(Dir(f, nullptr), {std::sin(0.5f), 0, std::cos(0.5f)}));
    EXPECT_TRUE(Near(Pos(f, nullptr), {5, 0, 0})) << "a frame turns about its own origin";

    // +x tilts the forward axis down.
    auto* g = NewFrame(root);
    ASSERT_EQ(g->SetRotation(g, 1, 0, 0, 0.3f), D3DRM_OK);
    ASSERT_EQ(g->Move(1.0f), D3DRM_OK);
    EXPECT_TRUE(Near(Dir(g, nullptr), {0, -std::sin(0.3f), std::cos(0.3f)}));

    // Cleared rotation: Move does nothing more.
    ASSERT_EQ(g->SetRotation(nullptr, 0, 0, 0, 0), D3DRM_OK);
    ASSERT_EQ(g->Move(1.0f), D3DRM_OK);
    EXPECT_TRUE(Near(Dir(g, nullptr), {0, -std::sin(0.3f), std::cos(0.3f)}));
}

TEST_F(Transforms, RotationAxisInTheReferenceFrame) {
    // A camera under a body turned to face +x: pitching about the body's x
    // axis (world -z) tilts the camera's view (world +x) down.
    auto* body = NewFrame(root);
    auto* camera = NewFrame(body);
    ASSERT_EQ(body->SetOrientation(nullptr, 1, 0, 0, 0, 1, 0), D3DRM_OK);
    // The axis is given in body's coordinates, yet it is the camera that turns. With body facing
    // +x and up +y, its x axis is world -z, so a positive angle lowers the view.
    ASSERT_EQ(camera->SetRotation(body, 1, 0, 0, 0.4f), D3DRM_OK);
    ASSERT_EQ(camera->Move(1.0f), D3DRM_OK);
    EXPECT_TRUE(Near(Dir(camera, nullptr), {std::cos(0.4f), -std::sin(0.4f), 0}));
    EXPECT_TRUE(Near(Dir(camera, body), {0, -std::sin(0.4f), std::cos(0.4f)}));
}

TEST_F(Transforms, MoveCarriesVelocityAndDescendants) {
    auto* p = NewFrame(root);
    auto* child = NewFrame(p);
    ASSERT_EQ(p->SetVelocity(nullptr, 1, 0, 0.5f, FALSE), D3DRM_OK);
    ASSERT_EQ(child->SetRotation(child, 0, 1, 0, 0.1f), D3DRM_OK);
    // Only p is moved by hand; the child's spin advances in the same call, by 0.1 * 2 = 0.2
    // radians. p travels (1,0,0.5) * 2 = (2,0,1) and carries the child along.
    ASSERT_EQ(p->Move(2.0f), D3DRM_OK);
    EXPECT_TRUE(Near(Pos(p, nullptr), {2, 0, 1}));
    EXPECT_TRUE(Near(Pos(child, nullptr), {2, 0, 1}));
    EXPECT_TRUE(Near(Dir(child, nullptr), {std::sin(0.2f), 0, std::cos(0.2f)}));
    D3DVECTOR v;
    // Move leaves the velocity as it was, so a further Move would travel on at the same rate.
    ASSERT_EQ(p->GetVelocity(nullptr, &v, FALSE), D3DRM_OK);
    EXPECT_TRUE(Near(v, {1, 0, 0.5f}));
}

TEST_F(Transforms, CombineOrders) {
    struct Case {
        const char* name;
        D3DRMCOMBINETYPE rotation;
        D3DVECTOR origin;  // where the frame's origin lands
    } cases[] = {
        {"rotation after translation turns the offset", D3DRMCOMBINE_AFTER, {0, 0, -1}},
        {"rotation before translation keeps it", D3DRMCOMBINE_BEFORE, {1, 0, 0}},
        {"replace drops the translation", D3DRMCOMBINE_REPLACE, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto* f = NewFrame(root);
        ASSERT_EQ(f->AddTranslation(D3DRMCOMBINE_REPLACE, 1, 0, 0), D3DRM_OK);
        // The frame already holds a translation of (1,0,0). AFTER turns that offset by a quarter
        // about y, giving (0,0,-1); BEFORE turns the frame while it is still at its origin, then
        // shifts it.
        ASSERT_EQ(f->AddRotation(c.rotation, 0, 1, 0, kPi / 2), D3DRM_OK);
        EXPECT_TRUE(Near(Pos(f, nullptr), c.origin)) << c.name;
    }
    // 7 is not one of the combine types, and must be refused rather than treated as one of them.
    EXPECT_EQ(a->AddTranslation(7, 1, 0, 0), D3DRMERR_BADVALUE);
}

TEST_F(Transforms, TransformMatrixRowsAndScale) {
    auto* f = NewFrame(b);
    // Points are row vectors, so the translation sits in the fourth row. This matrix doubles a
    // point and then shifts it by 10 along x: (0,0,1) becomes (10,0,2) in b's coordinates.
    D3DRMMATRIX4D m = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}};
    ASSERT_EQ(f->AddTransform(D3DRMCOMBINE_REPLACE, m), D3DRM_OK);
    D3DRMMATRIX4D got;
    ASSERT_EQ(f->GetTransform(b, got), D3DRM_OK);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(got[i][j], m[i][j], 1e-5) << i << "," << j;
    D3DVECTOR in{0, 0, 1}, out;
    // Transform goes all the way to world coordinates, through b and a as well: (1,2,2) + 10 *
    // (0,0,-1) + 2 * (1,0,0) = (3,2,-8).
    ASSERT_EQ(f->Transform(&out, &in), D3DRM_OK);
    // In b: (10, 0, 2); b's x is world -z and its z world +x; b is at (1, 2, 2).
    EXPECT_TRUE(Near(out, {3, 2, -8}));
    D3DRMMATRIX4D bad = {{NAN, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(f->AddTransform(D3DRMCOMBINE_REPLACE, bad), D3DRMERR_BADVALUE);
}

TEST_F(Transforms, InverseTransformUndoesTransform) {
    auto* f = NewFrame(b);
    // The scale differs per axis, so the inverse cannot be had by transposing the rotation part.
    // Each AFTER step then applies on top: scale first, rotation next, translation last.
    ASSERT_EQ(f->AddScale(D3DRMCOMBINE_REPLACE, 0.5f, 2.0f, 3.0f), D3DRM_OK);
    ASSERT_EQ(f->AddRotation(D3DRMCOMBINE_AFTER, 1, 2, 3, 0.7f), D3DRM_OK);
    ASSERT_EQ(f->AddTranslation(D3DRMCOMBINE_AFTER, -4, 5, 6), D3DRM_OK);
    const D3DVECTOR points[] = {{0, 0, 0}, {1, -2, 3}, {100, 0.5f, -7}};
    for (D3DVECTOR p : points) {
        D3DVECTOR w, back;
        ASSERT_EQ(f->Transform(&w, &p), D3DRM_OK);
        ASSERT_EQ(f->InverseTransform(&back, &w), D3DRM_OK);
        // The tolerance is wider than elsewhere because a coordinate of 100 goes through several
        // scaled and rotated frames in single precision.
        EXPECT_TRUE(Near(back, p, 1e-3f));
        // Into a's coordinates directly, and back again.
        D3DVECTOR inA, fromA, viaWorld;
        ASSERT_EQ(f->TransformVectors(a, 1, &inA, &p), D3DRM_OK);
        // Reaches a's coordinates by a second route, from the world point w, so TransformVectors
        // is checked against an independent result and not just its own inverse.
        ASSERT_EQ(a->InverseTransform(&viaWorld, &w), D3DRM_OK);
        EXPECT_TRUE(Near(inA, viaWorld, 1e-3f));
        ASSERT_EQ(f->InverseTransformVectors(a, 1, &fromA, &inA), D3DRM_OK);
        EXPECT_TRUE(Near(fromA, p, 1e-3f));
    }
}

TEST_F(Transforms, HierarchyBoxCoversChildrenInOwnCoordinates) {
    auto* builder = Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {0, 1, 2});
    auto* mesh = MeshOf(builder);
    auto* f = NewFrame(root);
    auto* child = NewFrame(f);
    ASSERT_EQ(f->AddVisual(mesh), D3DRM_OK);
    ASSERT_EQ(child->AddVisual(builder), D3DRM_OK);
    // Shifts the child's copy to x from 2 to 3. Joined with f's own mesh, at x from 0 to 1, the
    // box runs from (0,0,0) to (3,1,1).
    ASSERT_EQ(child->AddTranslation(D3DRMCOMBINE_REPLACE, 2, 0, 0), D3DRM_OK);
    D3DRMBOX box;
    ASSERT_EQ(f->GetHierarchyBox(&box), D3DRM_OK);
    EXPECT_TRUE(Near(box.min, {0, 0, 0}));
    EXPECT_TRUE(Near(box.max, {3, 1, 1}));
    // a has a child frame but no visuals below it. The box is zero even though a stands at
    // (1,2,3), because it is in a's own coordinates.
    ASSERT_EQ(a->GetHierarchyBox(&box), D3DRM_OK);
    EXPECT_TRUE(Near(box.min, {0, 0, 0}));
    EXPECT_TRUE(Near(box.max, {0, 0, 0})) << "nothing below: an all-zero box";
}

TEST_F(Transforms, TreeKeepsOrderParentsAndRefusesCycles) {
    auto* c = NewFrame(root);
    IDirect3DRMFrameArray* children = nullptr;
    ASSERT_EQ(root->GetChildren(&children), D3DRM_OK);
    // Only direct children count: a and then c, in the order they were added. b belongs to a and
    // is not listed.
    ASSERT_EQ(children->GetSize(), 2u);
    IDirect3DRMFrame3* first = nullptr;
    ASSERT_EQ(children->GetElement(0, &first), D3DRM_OK);
    EXPECT_EQ(first, a);
    // GetElement hands out a counted reference, as GetParent and GetScene do below, so each one is
    // released after use.
    first->Release();
    EXPECT_EQ(children->GetElement(2, &first), D3DRMERR_BADVALUE);
    children->Release();

    // a is already b's parent, so accepting this would close a loop that walks up or down the tree
    // could never leave.
    EXPECT_EQ(b->AddChild(a), D3DRMERR_BADVALUE);
    EXPECT_EQ(a->AddChild(a), D3DRMERR_BADVALUE);
    // Moving b under c keeps its local transform.
    ASSERT_EQ(c->AddChild(b), D3DRM_OK);
    EXPECT_TRUE(Near(Pos(b, c), {1, 0, 0}));
    IDirect3DRMFrame3* parent = nullptr;
    ASSERT_EQ(b->GetParent(&parent), D3DRM_OK);
    EXPECT_EQ(parent, c);
    parent->Release();
    IDirect3DRMFrame3* scene = nullptr;
    ASSERT_EQ(b->GetScene(&scene), D3DRM_OK);
    EXPECT_EQ(scene, root);
    scene->Release();
    // The root has no parent: the call reports not found and also clears the output pointer, which
    // still held c from the earlier call.
    EXPECT_EQ(root->GetParent(&parent), D3DRMERR_NOTFOUND);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(a->DeleteChild(b), D3DRMERR_NOTFOUND);
}

TEST(VectorHelpers, MatchHandComputedValues) {
    D3DVECTOR x{1, 0, 0}, y{0, 1, 0}, v{3, 4, 0}, r;
    // The helpers return their destination pointer, so a result can be checked in the same
    // expression.
    EXPECT_TRUE(Near(*D3DRMVectorAdd(&r, &x, &y), {1, 1, 0}));
    EXPECT_TRUE(Near(*D3DRMVectorSubtract(&r, &x, &y), {1, -1, 0}));
    EXPECT_TRUE(Near(*D3DRMVectorScale(&r, &v, 0.5f), {1.5f, 2, 0}));
    EXPECT_TRUE(Near(*D3DRMVectorCrossProduct(&r, &x, &y), {0, 0, 1}));
    EXPECT_FLOAT_EQ(D3DRMVectorModulus(&v), 5.0f);
    EXPECT_FLOAT_EQ(D3DRMVectorDotProduct(&v, &x), 3.0f);
    r = v;
    EXPECT_TRUE(Near(*D3DRMVectorNormalize(&r), {0.6f, 0.8f, 0}));
    // The frames' rotation sense; the result is a unit vector.
    D3DVECTOR twoX{2, 0, 0};
    EXPECT_TRUE(Near(*D3DRMVectorRotate(&r, &twoX, &y, kPi / 2), {0, 0, -1}));
    D3DVECTOR zero{0, 0, 0};
    // A zero axis defines no rotation, and the null return reports that; callers must test it
    // before using the result.
    EXPECT_EQ(D3DRMVectorRotate(&r, &x, &zero, 1.0f), nullptr);
    EXPECT_EQ(D3DRMCreateColorRGB(1, 1, 1), 0xFFFFFFFFu);
    // Components are clamped to 0..1: 2.0 gives FF, 0.5 gives 80 and -1.0 gives 00. The order is
    // alpha, red, green, blue from the top byte, with alpha FF when none is passed.
    EXPECT_EQ(D3DRMCreateColorRGB(2.0f, 0.5f, -1.0f), 0xFFFF8000u);
    EXPECT_EQ(D3DRMCreateColorRGBA(0, 0, 1, 0), 0x000000FFu);
}

}  // namespace
