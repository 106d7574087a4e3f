// The text pages.
#include "CTextPagesDialog.h"

#include <algorithm>
#include <cstring>

#include "MenuButton.h"
#include "Picture.h"
#include "platform/ext/klext.h"
#include "resource.h"

namespace {

// Lays out a text file page by page and shows it over a picture with buttons that turn pages or
// switch texts. Three memory DCs carry this: m_hClean keeps the untouched picture, m_hMask holds
// the current page as black letters on white, and m_hPage is what WM_PAINT shows. Laying out a
// page records where the next one begins, so pages are found in order. Both page turns join the
// clean picture with a mask by SRCAND, where white keeps the picture and black leaves a letter.
constexpr int kLeft = 140, kTop = 100, kWidth = 620, kHeight = 400;
// The area a page covers on the picture, a little taller than the text.
constexpr int kAreaHeight = 416;
constexpr UINT_PTR kBlinkTimer = 1;

MenuButton g_prevButton, g_nextButton, g_homeButton;
PressButton g_tabs[3];
const char* const kTabFiles[3] = {"Lichsu.txt", "Kientruc.txt", "Hoctap.txt"};

HBITMAP PageBitmap() {
    return static_cast<HBITMAP>(LoadImage(nullptr, "Timhieu.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

}  // namespace

CTextPagesDialog::CTextPagesDialog(CWnd* parent) : CDialog(IDD_TEXTPAGES, parent) {}

void CTextPagesDialog::LoadBaseLetters() {
    // The two strings run in parallel: the letter at index 5 of the first has its base letter at
    // index 5 of the second. Both must be loaded before the table is filled.
    LoadString(AfxGetResourceHandle(), IDS_LETTERS, m_szLetters, sizeof m_szLetters);
    LoadString(AfxGetResourceHandle(), IDS_BASE_LETTERS, m_szBaseLetters, sizeof m_szBaseLetters);
    for (int c = 0; c < 256; ++c) m_baseOf[c] = MapToBaseLetter(BYTE(c));
}

BYTE CTextPagesDialog::MapToBaseLetter(BYTE c) const {
    // Code 0 is kept out because strchr would find the terminating zero and give an index past the
    // letters.
    const char* found = c ? std::strchr(m_szLetters, char(c)) : nullptr;
    if (!found) return c;
    const size_t i = size_t(found - m_szLetters);
    return i < std::strlen(m_szBaseLetters) ? BYTE(m_szBaseLetters[i]) : c;
}

void CTextPagesDialog::ReadText(const char* file) {
    m_nTextLength = 0;
    HANDLE f = CreateFile(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        ReadFile(f, m_text, kTextSize, &got, nullptr);
        CloseHandle(f);
        m_nTextLength = int(got);
    }
    m_nCurrentPage = 0;
    // A start of 0 means not reached yet, so the starts of the previous text must go.
    std::memset(m_pageStarts, 0, sizeof m_pageStarts);
}

void CTextPagesDialog::DrawPage(HDC dc, int left, int top, int width, int height, bool onPicture) {
    const float W = float(width);
    if (onPicture) BitBlt(dc, kLeft, kTop, kWidth, kAreaHeight, m_hClean, kLeft, kTop, SRCCOPY);
    else PatBlt(dc, 0, 0, 800, 600, WHITENESS);

    // The widths of the font's 256 codes, read once for the page.
    int widths[256] = {};
    GetCharWidth(dc, 0, 255, widths);
    int pos = int(m_pageStarts[m_nCurrentPage]);
    int y = top, used = 0;
    // Every character adds at least two pixels, so a line of a page's
    // width holds fewer than this.
    float xs[2048];
    char kept[2048];
    // With a height of 400 the last line can start at 398 (one paragraph end of 30 and 23 wrapped
    // lines of 16); 16 pixels high, it ends at 414, inside kAreaHeight.
    while (pos < m_nTextLength && used < height) {
        const int lineStart = pos;
        int n = 0;
        xs[0] = 0;
        if (m_text[pos] != '\r') {
            while (xs[n] <= W && pos < m_nTextLength && n < 2047) {
                kept[n] = m_text[pos];
                // xs[n + 1] is where the next letter starts; the extra pixel makes room for the
                // second TextOut one pixel to the right, which thickens the letter.
                xs[n + 1] = xs[n] + float(widths[m_baseOf[BYTE(m_text[pos])]]) + 1;
                ++n;
                ++pos;
                if (pos < m_nTextLength && m_text[pos] == '\r') break;
            }
        }
        if (xs[n] <= W) {
            // A line that ends at CR LF or at the end of the text.
            for (int j = 0; j < n; ++j) {
                TextOut(dc, left + int(xs[j]), y, &kept[j], 1);
                TextOut(dc, left + int(xs[j]) + 1, y, &kept[j], 1);
            }
            y += 30;
            used += 30;
            // Skips CR LF. At the end of the text this carries pos past m_nTextLength, which
            // ShowNextPage takes as no further page.
            pos += 2;
            continue;
        }
        // The line overflowed: it breaks at the last space and is stretched
        // to the whole width.
        const int overflowN = n;
        while (n > 0 && m_text[pos] != ' ') --pos, --n;
        bool brokenWord = false;
        if (m_text[pos] != ' ' || n == 0) {
            // A word longer than the line: it breaks where the line is full.
            n = std::max(overflowN - 1, 1);
            // n is at least 1, so pos moves on even when a single letter is wider than the line.
            pos = lineStart + n;
            brokenWord = true;
        }
        // With W = 620 and xs[n] = 600 a letter at 300 moves to 310. If the space directly follows
        // the letter that overflowed, xs[n] exceeds W and the line is squeezed a little instead.
        const float scale = W / xs[n];
        for (int j = 0; j < n; ++j) {
            const int x = left + int(xs[j] * scale);
            TextOut(dc, x, y, &kept[j], 1);
            TextOut(dc, x + 1, y, &kept[j], 1);
        }
        y += 16;
        used += 16;
        if (!brokenWord) pos += 1;
    }
    if (m_nCurrentPage + 1 < kMaxPages && m_pageStarts[m_nCurrentPage + 1] == 0)
        m_pageStarts[m_nCurrentPage + 1] = uint32_t(pos);
    // Without the test, a null handle would make InvalidateRect redraw every window on the screen.
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CTextPagesDialog::ShowNextPage() {
    if (m_nCurrentPage + 1 >= kMaxPages || int(m_pageStarts[m_nCurrentPage + 1]) >= m_nTextLength) return;
    ++m_nCurrentPage;
    // The outgoing page is copied first, because DrawPage overwrites m_hMask with the next one.
    HBITMAP outgoing = CreateBitmap(800, 600, 1, 1, nullptr);
    HDC old = CreateCompatibleDC(m_hMask);
    HGDIOBJ oldOriginal = SelectObject(old, outgoing);
    BitBlt(old, 0, 0, 800, 600, m_hMask, 0, 0, SRCCOPY);
    DrawPage(m_hMask, kLeft, kTop, kWidth, kHeight, false);

    HDC screen = ::GetDC(m_hWnd);
    int x = kLeft;
    DWORD t0 = GetTickCount();
    // The old page slides right at 2 pixels per millisecond and uncovers the new one. If the first
    // pass comes after 16 ms, step is 32, x goes from 140 to 172 and c is 140: columns 140 to 171
    // show the new page and the old one is drawn from 172 on.
    while (x < 800) {
        const DWORD now = GetTickCount();
        const int step = int(2 * (now - t0));
        t0 = now;
        x = std::min(x + step, 800);
        const int c = std::max(x - step, 0);
        BitBlt(m_hPage, c, kTop, 800 - c, kAreaHeight, m_hClean, c, kTop, SRCCOPY);
        BitBlt(m_hPage, c, kTop, x - c, kAreaHeight, m_hMask, c, kTop, SRCAND);
        BitBlt(m_hPage, x, kTop, 800 - x, kAreaHeight, old, kLeft, kTop, SRCAND);
        BitBlt(screen, c, kTop, 800 - c, kAreaHeight, m_hPage, c, kTop, SRCCOPY);
    }
    ::ReleaseDC(m_hWnd, screen);
    SelectObject(old, oldOriginal);
    DeleteDC(old);
    DeleteObject(outgoing);
}

void CTextPagesDialog::ShowPreviousPage() {
    if (m_nCurrentPage <= 0) return;
    --m_nCurrentPage;
    DrawPage(m_hMask, kLeft, kTop, kWidth, kHeight, false);
    HDC screen = ::GetDC(m_hWnd);
    const DWORD t0 = GetTickCount();
    int x = 800;
    do {
        // The previous page comes in from the right over the current one: x is 600 after 100 ms.
        // After 500 ms the difference is -200 as an int and is held at kLeft, so the last pass
        // draws the whole page.
        x = std::max(int(800 - 2 * (GetTickCount() - t0)), kLeft);
        BitBlt(m_hPage, x, kTop, 800 - x, kAreaHeight, m_hClean, x, kTop, SRCCOPY);
        BitBlt(m_hPage, x, kTop, 800 - x, kAreaHeight, m_hMask, kLeft, kTop, SRCAND);
        BitBlt(screen, x, kTop, 800 - x, kAreaHeight, m_hPage, x, kTop, SRCCOPY);
    } while (x != kLeft);
    ::ReleaseDC(m_hWnd, screen);
}

std::string CTextPagesDialog::ProbeLine() const {
    std::string line = "page=" + std::to_string(m_nCurrentPage) + " length=" + std::to_string(m_nTextLength) +
                       " starts=0";
    for (int k = 1; k < kMaxPages && m_pageStarts[k] != 0; ++k) line += "," + std::to_string(m_pageStarts[k]);
    return line;
}

// The mask is kept in step with the picture, since ShowNextPage copies it as the outgoing page.
void CTextPagesDialog::DrawBothPages() {
    DrawPage(m_hMask, kLeft, kTop, kWidth, kHeight, false);
    DrawPage(m_hPage, kLeft, kTop, kWidth, kHeight, true);
}

BOOL CTextPagesDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    MoveWindow(0, 0, 800, 600);
    ShowWindow(SW_SHOW);
    m_hPageBitmap = PageBitmap();
    // A second copy is needed: the first gets letters and buttons painted on it, and this one
    // restores the page area.
    m_hCleanBitmap = PageBitmap();
    m_hMaskBitmap = CreateBitmap(800, 600, 1, 1, nullptr);
    m_hPage = PictureOf(m_hWnd, m_hPageBitmap, m_hPageOriginal);
    m_hClean = PictureOf(m_hWnd, m_hCleanBitmap, m_hCleanOriginal);
    m_hMask = PictureOf(m_hWnd, m_hMaskBitmap, m_hMaskOriginal);
    LoadBaseLetters();
    m_hFont = CreateFont(16, 4, 0, 0, 100, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Glancer");
    for (HDC dc : {m_hPage, m_hMask}) {
        SelectObject(dc, m_hFont);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    ReadText(kTabFiles[0]);
    DrawBothPages();

    m_hArrowCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hHandCursor = ::LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_HANDCURSOR));
    g_prevButton.Create(1000, "Prev", m_hWnd, m_hPage, 412, 549, 0, 0, 0, 0);
    g_nextButton.Create(1001, "Next", m_hWnd, m_hPage, 479, 549, 0, 0, 0, 0);
    g_homeButton.Create(1010, "Home", m_hWnd, m_hPage, 322, 549, 0, 0, 0, 0);
    g_tabs[0].Create(1020, "LichSu", m_hWnd, m_hPage, 368, 30, 0, 0, 0, 0);
    g_tabs[1].Create(1021, "KTruc", m_hWnd, m_hPage, 503, 30, 0, 0, 0, 0);
    g_tabs[2].Create(1022, "HocTap", m_hWnd, m_hPage, 634, 30, 0, 0, 0, 0);
    // The tabs outlive the dialog and Create leaves selected alone, so each opening must set it
    // again.
    g_tabs[0].selected = true;
    g_tabs[1].selected = g_tabs[2].selected = false;
    g_tabs[1].DrawFace(1);
    g_tabs[2].DrawFace(1);
    SetTimer(kBlinkTimer, 200, nullptr);
    m_nBlink = 0;
    KlRegisterProbe("pages", [this] { return ProbeLine(); });
    return TRUE;
}

// The pressed tab has already set its own selected in UpdatePress; here only the others are
// cleared.
void CTextPagesDialog::SelectTab(int tab, const char* file) {
    for (int i = 0; i < 3; ++i)
        if (i != tab) g_tabs[i].selected = false;
    ReadText(file);
    DrawBothPages();
    for (int i = 0; i < 3; ++i)
        if (i != tab) g_tabs[i].DrawFace(1);
}

LRESULT CTextPagesDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        // Counts 0, 1, 2, 3, shown as faces 0, 1, 2, 1: one cycle takes 800 ms at 200 ms a tick.
        // Unselected tabs rest at face 1.
        m_nBlink = (m_nBlink + 1) % 4;
        for (PressButton& tab : g_tabs)
            if (tab.selected) tab.DrawFace(m_nBlink == 3 ? 1 : m_nBlink);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        bool over = g_prevButton.HitTest(x, y) || g_nextButton.HitTest(x, y) || g_homeButton.HitTest(x, y);
        for (const PressButton& tab : g_tabs) over = over || tab.HitTest(x, y);
        SetCursor(over ? m_hHandCursor : m_hArrowCursor);
        g_prevButton.Update(wParam);
        g_nextButton.Update(wParam);
        g_homeButton.Update(wParam);
        for (PressButton& tab : g_tabs) tab.UpdatePress(wParam);
        return 0;
    }
    case 1000:
        ShowPreviousPage();
        return 0;
    case 1001:
        ShowNextPage();
        return 0;
    case 1010:
        EndDialog(IDOK);
        return 0;
    case 1020:
    case 1021:
    case 1022:
        SelectTab(int(message - 1020), kTabFiles[message - 1020]);
        return 0;
    case WM_PAINT:
        PaintPictureDirty(m_hWnd, m_hPage);
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_DESTROY:
        KlUnregisterProbe("pages");
        KillTimer(kBlinkTimer);
        FreePicture(m_hPage, m_hPageBitmap, m_hPageOriginal);
        FreePicture(m_hClean, m_hCleanBitmap, m_hCleanOriginal);
        FreePicture(m_hMask, m_hMaskBitmap, m_hMaskOriginal);
        // Deleted after the pictures, because two of their DCs had the font selected.
        if (m_hFont) DeleteObject(m_hFont);
        m_hFont = nullptr;
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
