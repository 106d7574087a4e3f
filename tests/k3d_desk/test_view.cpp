// The text view on our window system, with a font of known widths: the
// wrap and its kinds of line, justified drawing, the lines a view shows,
// and the scroll animation's steps and limits.
#include <filesystem>
#include <string>

#include "Mfc/CMyView.h"
#include "platform/gdi/gdi.h"
#include "tests/gdi/fnt_builder.h"
#include "tests/k3d_desk/desk_fixture.h"

using namespace desktest;

namespace {

// "Glancer" 13 pixels high: 'x' a 10-pixel block, 'y' a 2-pixel block,
// the space 3 pixels, every other character a 5-pixel block.
void AddTestFont() {
    static bool added = false;
    if (added) return;
    fnt::Font f;
    f.face = "Glancer";
    f.height = 13;
    f.ascent = 11;
    f.firstChar = 32;
    for (int c = 32; c < 256; ++c) {
        fnt::Glyph g;
        g.width = c == ' ' ? 3 : c == 'x' ? 10 : c == 'y' ? 2 : 5;
        if (c != ' ')
            for (int y = 0; y < 11; ++y) g.rows.push_back(std::string(size_t(g.width), '#'));
        f.glyphs.push_back(g);
    }
    auto path = std::filesystem::temp_directory_path() / ("kl_desk_glancer_" + std::to_string(::getpid()) + ".fnt");
    auto bytes = fnt::BuildFnt(f);
    ASSERT_TRUE(kl::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    ASSERT_EQ(AddFontResource(path.c_str()), 1);
    added = true;
}

// Records the offset of every composition.
class RecordingView : public CMyView {
public:
    void Compose(int originX, int originY, const RECT& rect) override {
        offsets.push_back(offset);
        CMyView::Compose(originX, originY, rect);
    }
    std::vector<float> offsets;
};

class ViewTest : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        AddTestFont();
        ASSERT_TRUE(view.Create(0, 0, 100, 190, &root, 2000));
        view.SetFont("Glancer");
    }
    void TearDown() override {
        view.DestroyWindow();
        DeskFixture::TearDown();
    }
    static constexpr WORD kWhite = 0xFFFF;
    // The columns of row y of the screen where white runs start.
    std::vector<int> WhiteRunStarts(int y, int width) {
        std::vector<int> starts;
        bool in = false;
        for (int x = 0; x < width; ++x) {
            const bool white = At(primary, x, y) == kWhite;
            if (white && !in) starts.push_back(x);
            in = white;
        }
        return starts;
    }
    bool AnyWhiteInRows(int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 100; ++x)
                if (At(primary, x, y) == kWhite) return true;
        return false;
    }
    RecordingView view;
};

TEST_F(ViewTest, WrapGivesWrappedParagraphAndBlankLines) {
    struct Line {
        std::string text;
        int kind, width;
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Line> lines;
    } const cases[] = {
        {"one word", "abc", {{"abc", 2, 15}}},
        {"a paragraph end", "a\r\nb", {{"a", 2, 5}, {"", 2, 0}, {"b", 2, 5}}},
        // 3 + 54 + 40 = 97 fits, then 6 + 10 + 94 = 110 does not.
        {"40, 54 and 10 pixels", "xxxx xxxxxyy x", {{"xxxx xxxxxyy", 1, 94}, {"x", 2, 10}}},
        {"empty", "", {}},
        // A word wider than the view is cut where it stops fitting.
        {"a word wider than the view", "xxxxxxxxxxxxxxx aa", {{"xxxxxxxxxx", 1, 100}, {"xxxxx aa", 2, 60}}},
    };
    for (const Case& c : cases) {
        view.SetText(c.text.c_str());
        ASSERT_EQ(view.lineCount, int(c.lines.size())) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(view.lines[i], c.lines[i].text) << c.name << " line " << i;
            EXPECT_EQ(view.lineKind[i], c.lines[i].kind) << c.name << " line " << i;
            EXPECT_EQ(view.lineWidth[i], c.lines[i].width) << c.name << " line " << i;
        }
    }
    view.SetText("xxxx xxxxxyy x");
    EXPECT_EQ(view.lineWords[0], 2);
}

TEST_F(ViewTest, AWrappedLineIsJustifiedToTheFullWidth) {
    view.SetText("xxxx xxxxxyy x");
    view.Present();
    // Spare 100 - 94 - 2 = 4 pixels in the one gap: the second word starts
    // 40 + 4 pixels right of the first.
    EXPECT_EQ(WhiteRunStarts(2, 100), (std::vector<int>{0, 44}));
    // The last line is not justified, and every letter has its shadow.
    EXPECT_EQ(WhiteRunStarts(13 + 2, 100), (std::vector<int>{0}));
    EXPECT_EQ(At(primary, 40, 3), 0) << "black shadow one pixel right of the first word";
}

TEST_F(ViewTest, AViewShowsTheLinesThatFitTheLastOneClipped) {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "a\r\n";
    view.SetText(lines.c_str());
    EXPECT_NEAR(view.visibleLines, 190.0f / 13.0f, 1e-5);
    view.Present();
    EXPECT_TRUE(AnyWhiteInRows(14 * 13, 189)) << "line 14 is drawn, clipped";
    EXPECT_FALSE(AnyWhiteInRows(189, 200)) << "nothing below the clip";
}

TEST_F(ViewTest, StepMovesInFifthsAndStopsAtTheEnds) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "a\r\n";  // forty lines with the blank ones
    view.SetText(text.c_str());
    ASSERT_EQ(view.lineCount, 40);
    view.offset = 3.0f;
    view.offsets.clear();
    view.Step(+1);
    const float expected[] = {3.2f, 3.4f, 3.6f, 3.8f, 4.0f};
    ASSERT_EQ(view.offsets.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(view.offsets[i], expected[i], 1e-5) << i;
    EXPECT_EQ(view.offset, 4.0f);

    // The last offset: where offset + visibleLines first reaches 41.
    EXPECT_EQ(view.MaxOffset(), 27);  // 41 - 14.6 = 26.4
    view.offset = 27.0f;
    view.offsets.clear();
    view.Step(+1);
    EXPECT_TRUE(view.offsets.empty()) << "past the end is refused";
    view.offset = 0.0f;
    view.Step(-1);
    EXPECT_TRUE(view.offsets.empty()) << "before the first line is refused";
    view.ScrollTo(100);
    EXPECT_EQ(view.offset, 26.0f) << "the thumb's end: trunc(26.4)";

    // A text shorter than the view never scrolls.
    view.SetText("a\r\nb");
    view.offset = 0.0f;
    view.ScrollTo(50);
    view.Step(+1);
    EXPECT_EQ(view.offset, 0.0f);
}

TEST_F(ViewTest, TextBeyondAThousandLinesIsLeftOut) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "a\r\n";
    view.SetText(text.c_str());
    EXPECT_EQ(view.lineCount, VIEW_MAX_LINES);
    EXPECT_EQ(view.lineKind[VIEW_MAX_LINES - 1], CMyView::LINE_END);
}

}  // namespace
