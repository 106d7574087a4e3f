// The text pages: the base-letter table against the TCVN3 code table,
// lines ended by CR LF 30 pixels apart and wrapped lines 16 apart and
// stretched to the page's right edge, letters measured on their base
// letter, page turns to the last page and back, and a tab switch starting
// the new text at its own first page. The reader runs as a modeless dialog
// in a folder of fixture texts, with the demo CD's font, or with a small
// font built here where exact widths matter (in the demo font "o" and its
// accented letters are equally wide).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CTextPagesDialog.h"
#include "media_tcvn3.h"
#include "resource.h"
#include "tests/gdi/fnt_builder.h"
#include "tests/win/win_fixture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFont = fs::path(KL_BINARY_DIR) / "cd" / "KLData" / "klfont.fon";

// Words of four to nine letters, single spaces, a paragraph every 60 words.
std::string LongText(int words, char letter) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        s += std::string(size_t(4 + i % 6), char(letter + i % 3));
        s += (i % 60 == 59) ? "\r\n" : " ";
    }
    return s;
}

// The page as the reader draws it into an 800 x 600 picture of its own in
// the reader's font, black on white: ink[y][x]. `check` sees the device
// context with the font chosen, before the page is drawn.
std::vector<std::vector<bool>> InkOfPage(CTextPagesDialog& pages, const std::function<void(HDC)>& check = {}) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(800, 600, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HFONT font = CreateFont(16, 4, 0, 0, 100, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Glancer");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    if (check) check(dc);
    pages.DrawPage(dc, 140, 100, 620, 400, false);
    std::vector<std::vector<bool>> ink(600, std::vector<bool>(800, false));
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) ink[size_t(y)][size_t(x)] = GetPixel(dc, x, y) == 0;
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

class TextPages : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        if (!fs::exists(kFont)) GTEST_SKIP() << "no demo CD";
        RegisterLauncherResources();
        ASSERT_GT(AddFontResource(kFont.string().c_str()), 0);
        dir_ = home_ / "pages";
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        if (pages_.m_hWnd) pages_.DestroyWindow();
        RemoveFontResource(kFont.string().c_str());
        fs::current_path(fs::temp_directory_path());
        WinTest::TearDown();
    }
    void Write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    void Open() { ASSERT_TRUE(pages_.Create(IDD_TEXTPAGES)); }

    // The page drawn into a picture of its own with the reader's font: the
    // rows and the rightmost column that hold ink, per band of text.
    struct Ink {
        std::vector<int> rows;  // first ink row of each line of text, top down
        int right = -1;         // rightmost ink column of the first line
        int rightmost = -1;     // of the whole page
    };
    Ink Layout() {
        const auto page = InkOfPage(pages_);
        Ink ink;
        bool inLine = false;
        for (int y = 0; y < 600; ++y) {
            bool any = false;
            for (int x = 0; x < 800; ++x)
                if (page[size_t(y)][size_t(x)]) {
                    any = true;
                    ink.rightmost = std::max(ink.rightmost, x);
                    // The first line's band: from its first row until the next line starts.
                    if (ink.rows.size() == (inLine ? 1u : 0u)) ink.right = std::max(ink.right, x);
                }
            if (any && !inLine) ink.rows.push_back(y);
            inLine = any;
        }
        return ink;
    }
    fs::path dir_;
    CTextPagesDialog pages_;
};

TEST(TextPagesTable, EveryLetterMapsToItsBaseLetter) {
    RegisterLauncherResources();
    char letters[100], bases[100];
    ASSERT_EQ(LoadString(nullptr, IDS_LETTERS, letters, sizeof letters), 74);
    ASSERT_EQ(LoadString(nullptr, IDS_BASE_LETTERS, bases, sizeof bases), 74);
    // The letters of each base letter, as Unicode spells them.
    const std::map<char, std::u32string> families = {
        {'D', U"\u0110"}, {'d', U"\u0111"}, {'A', U"\u00C2\u0102"}, {'E', U"\u00CA"}, {'O', U"\u00D4\u01A0"},
        {'U', U"\u01AF"},
        {'a', U"\u00E0\u00E1\u1EA1\u1EA3\u00E3\u00E2\u1EA7\u1EA5\u1EAD\u1EA9\u1EAB\u0103\u1EB1\u1EAF\u1EB7\u1EB3\u1EB5"},
        {'e', U"\u00E8\u00E9\u1EB9\u1EBB\u1EBD\u00EA\u1EC1\u1EBF\u1EC7\u1EC3\u1EC5"},
        {'i', U"\u00EC\u00ED\u1ECB\u1EC9\u0129"},
        {'o', U"\u00F2\u00F3\u1ECD\u1ECF\u00F5\u00F4\u1ED3\u1ED1\u1ED9\u1ED5\u1ED7\u01A1\u1EDD\u1EDB\u1EE3\u1EDF\u1EE1"},
        {'u', U"\u00F9\u00FA\u1EE5\u1EE7\u0169\u01B0\u1EEB\u1EE9\u1EF1\u1EED\u1EEF"},
        {'y', U"\u1EF3\u00FD\u1EF5\u1EF7\u1EF9"}};
    std::u32string seen;
    for (int i = 0; i < 74; ++i) {
        const char32_t letter = mkcd::Tcvn3ToUnicode(uint8_t(letters[i]));
        const auto family = families.find(bases[i]);
        ASSERT_NE(family, families.end()) << bases[i];
        EXPECT_NE(family->second.find(letter), std::u32string::npos)
            << "code " << std::hex << (int(letters[i]) & 255) << " base " << bases[i];
        EXPECT_EQ(seen.find(letter), std::u32string::npos);  // each letter once
        seen += letter;
    }
    CTextPagesDialog pages;
    pages.LoadBaseLetters();
    EXPECT_EQ(pages.MapToBaseLetter(0xE1), 'o');
    EXPECT_EQ(pages.MapToBaseLetter(0xA7), 'D');
    EXPECT_EQ(pages.MapToBaseLetter('x'), 'x');
    EXPECT_EQ(pages.MapToBaseLetter(0xFF), 0xFF);
}

TEST_F(TextPages, LinesEndedByCrLfAre30ApartAndWrappedOnes16AndEndAtTheRightEdge) {
    // Letters of one height (k, l, m with ascenders in every line), so the
    // first ink row of each line is the line's own top.
    Write("Lichsu.txt", "kkl lk\r\nlkl kk\r\n" + LongText(40, 'k') + "\r\nkl");
    Write("Kientruc.txt", "");
    Write("Hoctap.txt", "");
    Open();
    const Ink ink = Layout();
    ASSERT_GE(ink.rows.size(), 5u);
    EXPECT_EQ(ink.rows[1] - ink.rows[0], 30);
    EXPECT_EQ(ink.rows[2] - ink.rows[1], 30);
    EXPECT_EQ(ink.rows[3] - ink.rows[2], 16);  // the long paragraph wraps
    EXPECT_EQ(ink.rows.back() - ink.rows[ink.rows.size() - 2], 30);  // after its last line, a new paragraph

    // A wrapped line fills the width: its ink ends just inside x = 760.
    Write("Lichsu.txt", LongText(40, 'k'));
    pages_.ReadText("Lichsu.txt");
    const Ink wrapped = Layout();
    EXPECT_LE(wrapped.right, 760);
    EXPECT_GE(wrapped.right, 755);
}

TEST_F(TextPages, ALetterIsMeasuredOnItsBaseLetterAndDrawnWithItsOwnGlyph) {
    Write("Lichsu.txt", "o\xE1o\xE1o\xE1o\r\n");
    Open();
    const Ink mixed = Layout();
    Write("Lichsu.txt", "ooooooo\r\n");
    pages_.ReadText("Lichsu.txt");
    const Ink plain = Layout();
    // Seven letters each an o's width plus one apart (MapToBaseLetter gives
    // the width; the table test checks the mapping itself).
    EXPECT_EQ(plain.rightmost, mixed.rightmost);
    EXPECT_LT(mixed.rows[0], plain.rows[0]);  // the accents reach higher: their own glyphs
}

// The reader with a small font of its own face in which every width is
// known and "o" and code E1 differ (5 and 3 pixels): block letters whose
// body fills rows 4 to 12, E1 with an accent in rows 0 and 1, "n" filled to
// its last column, a blank space 2 wide. GetCharWidth gives the widths
// 2 + code % 4 ("k" 5, "n" 4, " " 2).
class TextPagesOnAFixtureFont : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        RegisterLauncherResources();
        fnt::Font font = fnt::BlockFont("Glancer", 16, 13);
        for (fnt::Glyph& g : font.glyphs) {
            const std::string body(size_t(g.width - 1), '#');
            g.rows.assign(13, "");
            for (int y = 4; y <= 12; ++y) g.rows[size_t(y)] = body;
        }
        font.glyphs[size_t(' ' - 32)].rows.assign(13, "");
        font.glyphs[size_t(0xE1 - 32)].rows[0] = font.glyphs[size_t(0xE1 - 32)].rows[1] = "##";
        for (int y = 4; y <= 12; ++y) font.glyphs[size_t('n' - 32)].rows[size_t(y)] = "####";
        fs::create_directories(home_ / "pages");
        const auto bytes = fnt::BuildFnt(font);
        std::ofstream(home_ / "fixture.fnt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        fontFile_ = (home_ / "fixture.fnt").string();
        ASSERT_EQ(AddFontResource(fontFile_.c_str()), 1);
        fs::current_path(home_ / "pages");
    }
    void TearDown() override {
        if (pages_.m_hWnd) pages_.DestroyWindow();
        RemoveFontResource(fontFile_.c_str());
        fs::current_path(fs::temp_directory_path());
        WinTest::TearDown();
    }
    // The page as the reader draws it in that font: ink[y][x].
    std::vector<std::vector<bool>> Draw(const std::string& text) {
        std::ofstream(home_ / "pages" / "Lichsu.txt", std::ios::binary) << text;
        if (!pages_.m_hWnd) {
            EXPECT_TRUE(pages_.Create(IDD_TEXTPAGES));
        }
        pages_.ReadText("Lichsu.txt");
        return InkOfPage(pages_, [](HDC dc) {
            int widths[3] = {};
            GetCharWidth(dc, 'k', 'k', &widths[0]);
            GetCharWidth(dc, 'o', 'o', &widths[1]);
            GetCharWidth(dc, 0xE1, 0xE1, &widths[2]);
            EXPECT_EQ(widths[0], 5);  // the fixture font is the one in use
            EXPECT_EQ(widths[1], 5);
            EXPECT_EQ(widths[2], 3);
        });
    }
    // The columns of row y that hold ink.
    static std::vector<int> Columns(const std::vector<std::vector<bool>>& ink, int y) {
        std::vector<int> xs;
        for (int x = 0; x < 800; ++x)
            if (ink[size_t(y)][size_t(x)]) xs.push_back(x);
        return xs;
    }
    std::string fontFile_;
    CTextPagesDialog pages_;
};

TEST_F(TextPagesOnAFixtureFont, E1IsMeasuredAsAnOPlusOnePixelAndDrawnWithItsOwnGlyph) {
    const auto ink = Draw("o\xE1o\xE1o\xE1o\r\n");
    // Every letter 5 + 1 pixels on from the last, each drawn twice a pixel
    // apart: an "o" inks 5 columns (4 and the second stroke), E1 3.
    std::vector<int> body, accent;
    for (int j = 0; j < 7; ++j) {
        const int x = 140 + 6 * j, w = j % 2 ? 3 : 5;
        for (int i = 0; i < w; ++i) body.push_back(x + i);
        if (j % 2)
            for (int i = 0; i < 3; ++i) accent.push_back(x + i);
    }
    EXPECT_EQ(Columns(ink, 108), body);
    EXPECT_EQ(Columns(ink, 100), accent);  // E1's own glyph, not an "o"'s
    EXPECT_EQ(Columns(ink, 101), accent);
}

TEST_F(TextPagesOnAFixtureFont, AWrappedLinesLastCharacterEndsAt760) {
    // The first line measures 620 exactly (50 + 52 letters "k" of 6, a space
    // of 3, an "n" of 5); the second 584, stretched by 620 / 584. Both end
    // with an "n" whose two strokes fill its 5 measured pixels.
    const std::string first = std::string(50, 'k') + " " + std::string(52, 'k') + "n";
    const std::string second = std::string(40, 'k') + " " + std::string(56, 'k') + "n";
    const auto ink = Draw(first + " " + second + " " + std::string(10, 'k') + "\r\n");
    const auto line1 = Columns(ink, 108), line2 = Columns(ink, 124);
    ASSERT_FALSE(line1.empty());
    ASSERT_FALSE(line2.empty());
    EXPECT_EQ(line1.front(), 140);
    EXPECT_EQ(line1.back(), 759);  // unstretched, the line's last pixel is column 759
    EXPECT_EQ(line2.front(), 140);
    // Stretched: the "n" starts at 140 + trunc(579 × 620 / 584) = 754 and
    // inks to 758, where unstretched it would end at 723.
    EXPECT_EQ(line2.back(), 758);
    EXPECT_TRUE(ink[124][754] && !ink[124][753]);
    // The third line ends at CR LF, 16 below the second: not stretched.
    const auto line3 = Columns(ink, 140);
    ASSERT_FALSE(line3.empty());
    EXPECT_EQ(line3.back(), 140 + 9 * 6 + 4);
}

TEST_F(TextPages, NextTurnsToTheLastPagePrevComesBackAndATabStartsItsTextAtPageZero) {
    Write("Lichsu.txt", LongText(1500, 'a'));
    Write("Kientruc.txt", LongText(900, 'k'));
    Write("Hoctap.txt", "Short.");
    Open();
    int pages = 1;
    while (pages < 50) {
        const int before = pages_.CurrentPage();
        pages_.ShowNextPage();
        if (pages_.CurrentPage() == before) break;
        EXPECT_GT(pages_.PageStart(pages), pages_.PageStart(pages - 1));
        ++pages;
    }
    EXPECT_GE(pages, 4);
    EXPECT_LT(pages, 50);
    const int last = pages_.CurrentPage();
    pages_.ShowNextPage();  // at the last page Next does nothing
    EXPECT_EQ(pages_.CurrentPage(), last);
    while (pages_.CurrentPage() > 0) pages_.ShowPreviousPage();
    pages_.ShowPreviousPage();
    EXPECT_EQ(pages_.CurrentPage(), 0);
    for (int i = 0; i < 3; ++i) pages_.ShowNextPage();
    ASSERT_EQ(pages_.CurrentPage(), 3);

    // The architecture tab: its own page 0, its page 1 where that one ended.
    pages_.SendMessage(1021);
    EXPECT_EQ(pages_.CurrentPage(), 0);
    const uint32_t secondPage = pages_.PageStart(1);
    CTextPagesDialog fresh;
    ASSERT_TRUE(fresh.Create(IDD_TEXTPAGES));
    fresh.SendMessage(1021);
    EXPECT_EQ(secondPage, fresh.PageStart(1));
    EXPECT_GT(secondPage, 0u);
    EXPECT_EQ(pages_.PageStart(2), 0u);
    fresh.DestroyWindow();

    // A text shorter than a page: neither button turns.
    pages_.SendMessage(1022);
    pages_.ShowNextPage();
    EXPECT_EQ(pages_.CurrentPage(), 0);
    pages_.ShowPreviousPage();
    EXPECT_EQ(pages_.CurrentPage(), 0);
}

TEST_F(TextPages, AWordLongerThanTheLineBreaksWhereTheLineIsFullAndAMissingFileShowsNothing) {
    Write("Lichsu.txt", std::string(400, 'm') + " end");
    Open();
    const Ink ink = Layout();
    ASSERT_GE(ink.rows.size(), 2u);
    EXPECT_GT(pages_.PageStart(1), 0u);
    EXPECT_GE(pages_.PageStart(1), 404u);  // all of it on the one page, in order
    pages_.ShowNextPage();
    EXPECT_EQ(pages_.CurrentPage(), 0);
    pages_.ReadText("Missing.txt");
    EXPECT_TRUE(Layout().rows.empty());
}

}  // namespace
