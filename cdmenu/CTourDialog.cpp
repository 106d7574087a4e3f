// The tour choice.
#include "CTourDialog.h"

#include "MenuButton.h"
#include "Picture.h"
#include "resource.h"

namespace {
// Offers two painted buttons and launches an external program according to the one clicked. Each
// button posts its number to the dialog, whose window procedure ends the dialog and passes the
// parameters on. The mouse is captured from OnInitDialog to WM_DESTROY, so that a click beside the
// picture arrives too.
MenuButton g_singleButton, g_multiButton;
}

CTourDialog::CTourDialog(CWnd* parent) : CDialog(IDD_TOUR, parent) {}

BOOL CTourDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    MoveWindow(300, 250, 200, 100);
    ShowWindow(SW_SHOW);
    m_hPicture = PictureOf(m_hWnd, "Sm.bmp", m_hBitmap, m_hOriginalBitmap);
    SetCapture();
    g_singleButton.Create(1000, "Single", m_hWnd, m_hPicture, 27, 18, 0, 0, 0, 0);
    g_multiButton.Create(1001, "Multi", m_hWnd, m_hPicture, 27, 53, 0, 0, 0, 0);
    return TRUE;
}

// The launcher does not wait for the walkthrough; the menu stays beneath it.
void CTourDialog::StartWalkthrough(const char* parameters) {
    ShellExecute(m_hWnd, "open", "..\\dodirozi\\kelmora3d.exe", parameters, "", SW_SHOWNORMAL);
}

LRESULT CTourDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintPicture(m_hWnd, m_hPicture, 200, 100);
        return 0;
    // A release 5 pixels left of the window gives x = -5, which LOWORD reads as 65531, above 200,
    // so the dialog ends with 0.
    case WM_LBUTTONUP:
        g_singleButton.Update(wParam);
        g_multiButton.Update(wParam);
        // Read as unsigned 16-bit values, a position left of or above the
        // picture counts as outside too.
        if (LOWORD(lParam) > 200 || HIWORD(lParam) > 100) EndDialog(0);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
        g_singleButton.Update(wParam);
        g_multiButton.Update(wParam);
        return 0;
    case 1000:
        // EndDialog only marks the dialog as finished; the window exists until this handler has
        // returned, so m_hWnd can still own the launch.
        EndDialog(1);
        StartWalkthrough("");
        return 0;
    case 1001:
        EndDialog(1);
        StartWalkthrough("/m");
        return 0;
    case WM_DESTROY:
        FreePicture(m_hPicture, m_hBitmap, m_hOriginalBitmap);
        ReleaseCapture();
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
