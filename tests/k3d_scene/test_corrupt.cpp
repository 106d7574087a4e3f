// Corrupt model files: each ends its load with a clear result, keeps what
// was read before the fault, and leaves the files loaded earlier intact.
#include "scene_fixture.h"

namespace {

class Corrupt : public SceneWorld {};

TEST_F(Corrupt, FaultsEndTheFileAndKeepWhatCameBefore) {
    ASSERT_EQ(Load("features.x"), DXFILE_OK);
    const DWORD loaded = ChildCount(g_pSceneRecord);
    struct Case {
        const char* file;
        bool ok;                 // read to its end
        const char* kept;        // a frame that must exist afterwards, or null
        const char* missing;     // a frame that must not, or null
    } cases[] = {
        {"corrupt\\truncated.x", false, "Mixed", "AllSmooth"},  // cut inside a frame: what was read stays
        {"corrupt\\shortarray.x", false, nullptr, "After"},
        {"corrupt\\garbage.x", false, nullptr, nullptr},
        {"corrupt\\badindex.x", true, "Second", nullptr},   // a face past the vertices: that mesh only is lost
    };
    for (const Case& c : cases) {
        HRESULT hr = Load(c.file);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.file << " " << std::hex << hr;
        if (c.kept) {
            EXPECT_TRUE(Child(nullptr, c.kept)) << c.file;
        }
        if (c.missing) {
            EXPECT_FALSE(Child(nullptr, c.missing)) << c.file;
        }
    }
    EXPECT_TRUE(Child(nullptr, "Trees"));
    EXPECT_GE(ChildCount(g_pSceneRecord), loaded);

    IDirect3DRMFrame3* first = Child(nullptr, "First");
    ASSERT_TRUE(first);
    // The mesh whose faces the builder refused is not made; its sibling is.
    DWORD visuals = 0;
    first->GetVisuals(&visuals, nullptr);
    ASSERT_EQ(visuals, 1u);
    IUnknown* visual = nullptr;
    first->GetVisuals(&visuals, &visual);
    IDirect3DRMMesh* mesh = nullptr;
    ASSERT_EQ(visual->QueryInterface(IID_IDirect3DRMMesh, reinterpret_cast<void**>(&mesh)), S_OK);
    unsigned faces = 0;
    mesh->GetGroup(0, nullptr, &faces, nullptr, nullptr, nullptr);
    EXPECT_EQ(faces, 1u);
    mesh->Release();
    visual->Release();
}

}  // namespace
