// The text pages: the base-letter table against the TCVN3 code table,
// lines ended by CR LF 30 pixels apart and wrapped lines 16 apart and
// stretched to the page's right edge, letters measured on their base
// letter, page turns to the last page and back, and a tab switch starting
// the new text at its own first page. The reader runs as a modeless dialog
// in a folder of fixture texts, with the demo CD's font.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "CTextPagesDialog.h"
#include "media_tcvn3.h"
#include "resource.h"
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
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateBitmap(800, 600, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        HFONT font = CreateFont(16, 4, 0, 0, 100, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Glancer");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0);
        pages_.DrawPage(dc, 140, 100, 620, 400, false);
        Ink ink;
        bool inLine = false;
        for (int y = 0; y < 600; ++y) {
            bool any = false;
            for (int x = 0; x < 800; ++x)
                if (GetPixel(dc, x, y) == 0) {
                    any = true;
                    ink.rightmost = std::max(ink.rightmost, x);
                    // The first line's band: from its first row until the next line starts.
                    if (ink.rows.size() == (inLine ? 1u : 0u)) ink.right = std::max(ink.right, x);
                }
            if (any && !inLine) ink.rows.push_back(y);
            inLine = any;
        }
        SelectObject(dc, oldFont);
        DeleteObject(font);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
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
