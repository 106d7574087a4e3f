// The site as written to disk: two runs give the same bytes, and everything
// written loads back through the platform's readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "site.h"
#include "site_check.h"

namespace fs = std::filesystem;

namespace {

// Generates the site into a temporary folder twice, compares the two trees byte by byte, and has
// CheckCd load one tree against the catalog that WriteSite filled in. A second case cuts one model
// short and expects the check to fail and name it. The fixture supplies empty run folders marked
// with the process id and removes them afterwards.
std::vector<char> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> Listing(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root));
    // Directory iteration has no specified order, so two equal trees could list differently
    // without the sort.
    std::sort(out.begin(), out.end());
    return out;
}

class SiteFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("mkcd_site_" + std::to_string(::getpid()));
        // Leftovers of an earlier process with the same id would otherwise end up in the listings.
        fs::remove_all(root_);
        for (const char* run : {"a", "b"}) fs::create_directories(root_ / run / "dodirozi" / "map");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(SiteFiles, TwoRunsWriteTheSameBytesAndEverythingLoadsBack) {
    Catalog a, b;
    ASSERT_TRUE(WriteSite(root_ / "a" / "dodirozi", a));
    ASSERT_TRUE(WriteSite(root_ / "b" / "dodirozi", b));
    const auto files = Listing(root_ / "a");
    // Fatal, because the loops below open the paths found in a under b as well.
    ASSERT_EQ(files, Listing(root_ / "b"));
    // Template.inp, eight models, twenty-two textures and the map.
    EXPECT_EQ(files.size(), 1u + 8 + 22 + 1);
    for (const fs::path& f : files) EXPECT_EQ(Bytes(root_ / "a" / f), Bytes(root_ / "b" / f)) << f;
    for (const std::string& model : a.modelFiles) EXPECT_TRUE(fs::exists(root_ / "a" / "dodirozi" / model)) << model;
    for (const Catalog::Texture& t : a.textures) EXPECT_TRUE(fs::exists(root_ / "a" / "dodirozi" / t.file)) << t.file;

    // CheckCd gets the run folder, one level above the folder handed to WriteSite.
    EXPECT_TRUE(CheckCd(root_ / "a", a));
}

TEST_F(SiteFiles, CheckNamesAModelThatDoesNotLoad) {
    Catalog a;
    ASSERT_TRUE(WriteSite(root_ / "a" / "dodirozi", a));
    // Cut a model file short: the check must fail rather than pass it.
    const fs::path model = root_ / "a" / "dodirozi" / "Thaihoc.x";
    fs::resize_file(model, fs::file_size(model) / 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckCd(root_ / "a", a));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Thaihoc.x"), std::string::npos) << err;
}

}  // namespace
