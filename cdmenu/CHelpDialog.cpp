// The help screen.
#include "CHelpDialog.h"

#include <cstring>

#include "MenuButton.h"
#include "Picture.h"
#include "resource.h"

namespace {

// Draws the whole help text once, in OnInitDialog, into a memory picture that WM_PAINT then copies
// to the window. The text file is chosen by language and read into a fixed member buffer. The one
// button carries the number 1000, the message on which WindowProc ends the dialog.
MenuButton g_backButton;

// Reads up to size bytes of a text file as text mode does (CR LF as LF);
// a missing file gives no text.
void ReadHelpText(const char* file, char* text, DWORD size) {
    // Clears size + 1 bytes, so the caller's buffer must have one byte more than size.
    std::memset(text, 0, size + 1);
    HANDLE f = CreateFile(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD got = 0;
    ReadFile(f, text, size, &got, nullptr);
    CloseHandle(f);
    DWORD out = 0;
    // Packs the text in place, which works because out never passes i. "a\r\nb" becomes "a\nb"; a
    // lone CR, or one that is the last byte read, stays.
    for (DWORD i = 0; i < got; ++i)
        if (!(text[i] == '\r' && i + 1 < got && text[i + 1] == '\n')) text[out++] = text[i];
    // Clears the bytes left behind by the packing: with 4 read and 3 kept, the old fourth would
    // otherwise follow the text.
    std::memset(text + out, 0, size + 1 - out);
}

}  // namespace

CHelpDialog::CHelpDialog(bool vietnamese, CWnd* parent) : CDialog(IDD_HELP, parent), m_bVietnamese(vietnamese) {}

BOOL CHelpDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    MoveWindow(0, 0, 800, 600);
    ShowWindow(SW_SHOW);
    m_hPicture = PictureOf(m_hWnd, "huongdan.bmp", m_hBitmap, m_hOriginalBitmap);

    ReadHelpText(m_bVietnamese ? "help.txt" : "helpen.txt", m_szText, sizeof m_szText - 1);

    m_hFont = CreateFont(18, 6, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Glancer");
    m_hOriginalFont = SelectObject(m_hPicture, m_hFont);
    SetBkMode(m_hPicture, TRANSPARENT);
    SetTextColor(m_hPicture, RGB(0, 0, 0));
    RECT area{50, 40, 620, 560};
    DrawText(m_hPicture, m_szText, -1, &area, DT_WORDBREAK);

    m_hArrowCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hHandCursor = ::LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_HANDCURSOR));
    g_backButton.Create(1000, "Huongdan", m_hWnd, m_hPicture, 710, 509, 0, 0, 0, 0);
    return TRUE;
}

LRESULT CHelpDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case 1000:
        EndDialog(IDOK);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        SetCursor(g_backButton.HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) ? m_hHandCursor : m_hArrowCursor);
        g_backButton.Update(wParam);
        return 0;
    case WM_PAINT:
        PaintPicture(m_hWnd, m_hPicture, 800, 600);
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_DESTROY:
        // Puts the former font back while the context still exists, so that the help font is no
        // longer in use when it is deleted below.
        if (m_hPicture) SelectObject(m_hPicture, m_hOriginalFont);
        FreePicture(m_hPicture, m_hBitmap, m_hOriginalBitmap);
        if (m_hFont) DeleteObject(m_hFont);
        m_hFont = nullptr;
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
