// Corrupt model files: each ends its load with a clear result, keeps what
// was read before the fault, and leaves the files loaded earlier intact.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ErrorLog.h"
#include "platform/core/runtime.h"
#include "scene_fixture.h"

namespace fs = std::filesystem;

namespace {

// With the error log open in a Windows directory of the test's own.
class Corrupt : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        home_ = fs::temp_directory_path() / ("kl_corrupt_" + std::to_string(::getpid()));
        fs::create_directories(home_);
        ::setenv("KL_HOME", home_.c_str(), 1);
        kl::ReloadSettings();
        OpenErrorLog();
    }
    void TearDown() override {
        CloseErrorLog();
        fs::remove_all(home_);
        SceneWorld::TearDown();
    }
    // The log's records of files that did not load, each its two lines
    // joined by a line end.
    std::vector<std::string> Records() {
        std::ifstream in(home_ / "KlError.log");
        std::vector<std::string> records;
        std::string first, second;
        while (std::getline(in, first) && std::getline(in, second))
            if (first.find(" did not load to its end: ") != std::string::npos) records.push_back(first + "\n" + second);
        return records;
    }
    fs::path home_;
};

TEST_F(Corrupt, FaultsEndTheFileAndKeepWhatCameBefore) {
    ASSERT_EQ(Load("features.x"), DXFILE_OK);
    const DWORD loaded = ChildCount(g_pSceneRecord);
    struct Case {
        const char* file;
        bool ok;                 // read to its end
        const char* kept;        // a frame that must exist afterwards, or null
        const char* missing;     // a frame that must not, or null
        const char* why;         // what the log record says after the file's name, or null
    } cases[] = {
        // cut inside a frame: what was read stays
        {"corrupt\\truncated.x", false, "Mixed", "AllSmooth", "offset"},
        {"corrupt\\shortarray.x", false, nullptr, "After", "offset"},
        {"corrupt\\garbage.x", false, nullptr, nullptr, "at offset 0"},
        {"corrupt\\badindex.x", true, "Second", nullptr, nullptr},  // a face past the vertices: that mesh only is lost
        {"corrupt\\none.x", false, nullptr, nullptr, "no such file"},
    };
    for (const Case& c : cases) {
        size_t before = Records().size();
        HRESULT hr = Load(c.file);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.file << " " << std::hex << hr;
        // One record for a file that did not load to its end, naming it and
        // the reader's reason; none for one that did.
        std::vector<std::string> records = Records();
        ASSERT_EQ(records.size(), before + (c.ok ? 0 : 1)) << c.file;
        if (!c.ok) {
            const std::string& r = records.back();
            std::string name = strchr(c.file, '\\') + 1;
            EXPECT_EQ(r.rfind("ERROR: ", 0), 0u) << r;
            EXPECT_NE(r.find(name + " did not load to its end: "), std::string::npos) << r;
            EXPECT_NE(r.find(c.why), std::string::npos) << r;
            EXPECT_NE(r.find("**** FILE: "), std::string::npos) << r;
        }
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
