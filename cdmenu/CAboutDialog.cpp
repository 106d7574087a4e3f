// The About screen.
#include "CAboutDialog.h"

#include <cstring>

#include "MenuButton.h"
#include "Picture.h"
#include "resource.h"

namespace {

// Keeps the screen in a memory picture with text and buttons drawn into it, and WM_PAINT only
// copies that picture to the window. A second, untouched copy of the same bitmap serves to wipe
// the old text before a page is drawn. The numbers given to the buttons in OnInitDialog are the
// message numbers WindowProc answers: 1000 and 1001 change the page, 1010 ends the dialog. The
// buttons live at file scope and so outlast a single dialog.
MenuButton g_homeButton;
StickyButton g_prevButton, g_nextButton;

}  // namespace

CAboutDialog::CAboutDialog(bool vietnamese, CWnd* parent) : CDialog(IDD_ABOUT, parent), m_bVietnamese(vietnamese) {}

BOOL CAboutDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    MoveWindow(0, 0, 800, 600);
    ShowWindow(SW_SHOW);
    m_hWork = PictureOf(m_hWnd, "About.bmp", m_hWorkBitmap, m_hWorkOriginal);
    m_hClean = PictureOf(m_hWnd, "About.bmp", m_hCleanBitmap, m_hCleanOriginal);
    m_hFont = CreateFont(18, 6, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Glancer");
    // Selected before the first ShowPage so that the text uses it; the former font is kept for
    // WM_DESTROY.
    m_hOriginalFont = SelectObject(m_hWork, m_hFont);

    LoadString(AfxGetResourceHandle(), m_bVietnamese ? IDS_ABOUT_PAGE2_VN : IDS_ABOUT_PAGE2_EN, m_szPage2,
               sizeof m_szPage2);
    LoadString(AfxGetResourceHandle(), m_bVietnamese ? IDS_ABOUT_PAGE1_VN : IDS_ABOUT_PAGE1_EN, m_szPage1, 1020);
    char company[1020];
    LoadString(AfxGetResourceHandle(), m_bVietnamese ? IDS_ABOUT_COMPANY_VN : IDS_ABOUT_COMPANY_EN, company,
               sizeof company);
    // The third argument is the room left without the terminator: after 100 characters it is 4000
    // - 100 - 1 = 3899.
    std::strncat(m_szPage1, company, sizeof m_szPage1 - std::strlen(m_szPage1) - 1);

    SetBkMode(m_hWork, TRANSPARENT);
    SetTextColor(m_hWork, RGB(0, 0, 0));
    ShowPage(m_szPage1);

    m_hArrowCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hHandCursor = ::LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_HANDCURSOR));
    g_homeButton.Create(1010, "AbHome", m_hWnd, m_hWork, 322, 550, 0, 0, 0, 0);
    g_prevButton.Create(1001, "AbPrev", m_hWnd, m_hWork, 412, 550, 0, 0, 0, 0);
    g_nextButton.Create(1000, "AbNext", m_hWnd, m_hWork, 479, 550, 0, 0, 0, 0);
    // The buttons keep their state from an earlier opening of the screen, so it is cleared here.
    g_prevButton.selected = g_nextButton.selected = false;
    g_nextButton.DrawFace(2);
    return TRUE;
}

// The text area back to the clean picture, then the page's text into it.
void CAboutDialog::ShowPage(const char* text) {
    // Only the top 500 rows are restored, which leaves the buttons at y = 550 as they are. The
    // text rectangle ends at the same row.
    BitBlt(m_hWork, 0, 0, 800, 500, m_hClean, 0, 0, SRCCOPY);
    RECT area{120, 100, 680, 500};
    DrawText(m_hWork, text, -1, &area, DT_WORDBREAK);
}

LRESULT CAboutDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case 1000:
        ShowPage(m_szPage2);
        g_nextButton.DrawFace(0);
        g_nextButton.selected = false;
        Invalidate(FALSE);
        return 0;
    case 1001:
        ShowPage(m_szPage1);
        g_prevButton.DrawFace(0);
        g_prevButton.selected = false;
        Invalidate(FALSE);
        return 0;
    case 1010:
        EndDialog(IDOK);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        const bool over = g_homeButton.HitTest(x, y) || g_prevButton.HitTest(x, y) || g_nextButton.HitTest(x, y);
        SetCursor(over ? m_hHandCursor : m_hArrowCursor);
        g_nextButton.UpdateSticky(wParam);
        g_prevButton.UpdateSticky(wParam);
        g_homeButton.Update(wParam);
        return 0;
    }
    case WM_PAINT:
        PaintPicture(m_hWnd, m_hWork, 800, 600);
        return 0;
    // No erasing is needed, since WM_PAINT covers the whole 800 x 600 area; erasing first would
    // flicker.
    case WM_ERASEBKGND:
        return 0;
    case WM_DESTROY:
        // The font must leave the device context before it is deleted, and that context is still
        // needed for it, so FreePicture comes later. The break passes the message on to CDialog.
        if (m_hWork) SelectObject(m_hWork, m_hOriginalFont);
        if (m_hFont) DeleteObject(m_hFont);
        m_hFont = nullptr;
        FreePicture(m_hWork, m_hWorkBitmap, m_hWorkOriginal);
        FreePicture(m_hClean, m_hCleanBitmap, m_hCleanOriginal);
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
