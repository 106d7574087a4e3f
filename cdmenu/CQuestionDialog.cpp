// The exit question.
#include "CQuestionDialog.h"

#include "MenuButton.h"
#include "Picture.h"
#include "resource.h"

namespace {
// Runs a yes-or-no box whose two buttons are painted areas of one picture. The window procedure
// feeds mouse messages to both; a clicked button posts 1000 or 1001 back, and that message ends
// the dialog. The picture lives from OnInitDialog to WM_DESTROY.
MenuButton g_yesButton, g_noButton;
}

CQuestionDialog::CQuestionDialog(CWnd* parent) : CDialog(IDD_QUESTION, parent) {}

BOOL CQuestionDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    MoveWindow(307, 266, 185, 68);
    ShowWindow(SW_SHOW);
    m_hPicture = PictureOf(m_hWnd, "Question.bmp", m_hBitmap, m_hOriginalBitmap);
    // Create paints face 0 into m_hPicture at once, so the picture must exist by now.
    g_yesButton.Create(1000, "Yes", m_hWnd, m_hPicture, 11, 31, 0, 0, 0, 0);
    g_noButton.Create(1001, "No", m_hWnd, m_hPicture, 105, 31, 0, 0, 0, 0);
    // With the capture held, moves outside the window still arrive, so a lit button can go dark.
    SetCapture();
    return TRUE;
}

LRESULT CQuestionDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintPicture(m_hWnd, m_hPicture, 185, 68);
        return 0;
    case 1000:
        EndDialog(1);
        return 0;
    case 1001:
        EndDialog(0);
        return 0;
    case WM_COMMAND:
        if (wParam == IDOK) EndDialog(1);
        else if (wParam == IDCANCEL) EndDialog(0);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        g_yesButton.Update(wParam);
        g_noButton.Update(wParam);
        return 0;
    case WM_DESTROY:
        FreePicture(m_hPicture, m_hBitmap, m_hOriginalBitmap);
        ReleaseCapture();
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
