// The launcher's main dialog.
#include "CMenuDialog.h"

#include <cstring>

#include "CAboutDialog.h"
#include "CHelpDialog.h"
#include "CQualityDialog.h"
#include "CQuestionDialog.h"
#include "CTextPagesDialog.h"
#include "CTourDialog.h"
#include "MenuButton.h"
#include "Picture.h"
#include "resource.h"

// Runs the dialog in two states told apart by this flag: the video at 640 x 480, then the menu at
// 800 x 600. OnInitDialog starts the video if its file is found; the timer, Esc or a released left
// button leads to ShowMenu, which ends it. The menu is a memory picture with the buttons painted
// in, and the numbers given to the buttons are the messages on which WindowProc opens the other
// dialogs. The selected flag of the English button holds the language those dialogs get.
bool g_bPlaying = false;

namespace {

constexpr UINT_PTR kVideoTimer = 1;

// The main menu's buttons, all painted into the menu picture.
MenuButton g_tourButton, g_pagesButton, g_helpButton, g_aboutButton, g_exitButton, g_configButton;
PressButton g_englishButton, g_vietnameseButton;
// The language buttons are left out because they are driven by UpdatePress and show face 0 or 1 by
// selection.
MenuButton* const g_menuButtons[] = {&g_tourButton, &g_pagesButton, &g_helpButton, &g_aboutButton, &g_exitButton,
                                     &g_configButton};

using DirectXSetupGetVersion = INT (*)(DWORD* version, DWORD* revision);

}  // namespace

// Both numbers start at 0, so a library that does not load or lacks the entry counts as absent.
// Only the low word is compared: 0x00040007 gives 7 and passes.
bool DirectXPresent() {
    DWORD version = 0, revision = 0;
    if (HMODULE setup = LoadLibrary("DSETUP.dll")) {
        auto getVersion = reinterpret_cast<DirectXSetupGetVersion>(GetProcAddress(setup, MAKEINTRESOURCE(11)));
        if (getVersion) getVersion(&version, &revision);
        FreeLibrary(setup);
    }
    return LOWORD(version) >= 6;
}

void StartDirectXInstaller() {
    MessageBox(nullptr, "You must Install DirectX, then restart your computer!!!", "Warning!",
               MB_OK | MB_ICONEXCLAMATION);
    ShellExecute(nullptr, "open", "..\\DirectX7\\DxSetup.exe", nullptr, nullptr, SW_SHOWNORMAL);
}

// Starts from the current mode and tries three times, each with fewer demands: first with the
// refresh rate, then without it, and last with the size alone. dmFields tells Windows which
// members count, so the others may stay filled in.
void ChangeDisplay(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate) {
    DEVMODE mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmBitsPerPel = bitsPerPixel;
    mode.dmDisplayFrequency = refreshRate;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    if (ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY) == DISP_CHANGE_SUCCESSFUL) return;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    if (ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY) == DISP_CHANGE_SUCCESSFUL) return;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY);
}

CMenuDialog::CMenuDialog(CWnd* parent) : CDialog(IDD_CDMENU_DIALOG, parent) {}

BOOL CMenuDialog::OnInitDialog() {
    if (!DirectXPresent()) {
        StartDirectXInstaller();
        // Ends the process here, before the display mode is touched or a window is set up.
        ExitProcess(0);
    }
    CDialog::OnInitDialog();
    m_savedMode.dmSize = sizeof m_savedMode;
    // Must come before the first ChangeDisplay, because WM_DESTROY restores this mode.
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &m_savedMode);
    m_player.Attach(::GetDlgItem(m_hWnd, IDC_PLAYER));

    HDC dc = ::GetDC(m_hWnd);
    // LoadPicture selects bitmaps into this context, so it has to exist first.
    m_hPicture = CreateCompatibleDC(dc);
    ::ReleaseDC(m_hWnd, dc);
    LoadPicture("kllogo.bmp");

    m_hArrowCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hHandCursor = ::LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_HANDCURSOR));
    AddFontResource("klfont.fon");

    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile("Logo.avi", &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        m_player.MoveWindow(160, 120, 320, 240);
        m_player.SetFileName("Logo.avi");
        m_player.Play();
        g_bPlaying = true;
        // Polls for the end of the video every 40 ms, 25 times a second.
        SetTimer(kVideoTimer, 40, nullptr);
        // ShowCursor keeps a count, and the TRUE in ShowMenu takes this step back.
        ShowCursor(FALSE);
        // With the capture, mouse messages reach the dialog even over the player's window, so a
        // click there can skip the video.
        SetCapture();
        ChangeDisplay(640, 480, 16, 85);
        MoveWindow(0, 0, 640, 480, FALSE);
    } else {
        ShowMenu();
    }
    return TRUE;
}

// Replaces the memory picture's bitmap; a file that does not load leaves
// the picture blank.
void CMenuDialog::LoadPicture(const char* file) {
    HBITMAP next = static_cast<HBITMAP>(LoadImage(nullptr, file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    // Selecting the new bitmap, or the original one if loading failed, frees the old bitmap from
    // the context; only then can it be deleted below. The bitmap the context came with is
    // remembered for FreePicture.
    HGDIOBJ previous = SelectObject(m_hPicture, next ? static_cast<HGDIOBJ>(next) : m_hOriginalBitmap);
    if (!m_hOriginalBitmap) m_hOriginalBitmap = previous;
    if (m_hBitmap) DeleteObject(m_hBitmap);
    m_hBitmap = next;
}

// Leaves the video state: the player goes first, then the screen grows and the picture changes.
// The buttons are created after LoadPicture because they paint into the picture it selects.
void CMenuDialog::ShowMenu() {
    m_player.DestroyWindow();
    ChangeDisplay(800, 600, 16, 85);
    MoveWindow(0, 0, 800, 600, TRUE);

    LoadPicture("tranggocvn.bmp");
    ReleaseCapture();
    ShowCursor(TRUE);
    // Cleared along with the timer, so a WM_TIMER already waiting in the queue does not call
    // ShowMenu again.
    g_bPlaying = false;
    KillTimer(kVideoTimer);

    g_tourButton.Create(0x8001, "Nut0", m_hWnd, m_hPicture, 126, 433, 75, 127, 6, 43);
    g_pagesButton.Create(0x8002, "Nut0", m_hWnd, m_hPicture, 247, 420, 71, 140, 127, 30);
    g_helpButton.Create(0x8003, "Nut0", m_hWnd, m_hPicture, 366, 407, 79, 153, 246, 17);
    g_aboutButton.Create(0x8004, "Nut0", m_hWnd, m_hPicture, 487, 416, 77, 144, 367, 26);
    g_exitButton.Create(0x8005, "Nut0", m_hWnd, m_hPicture, 608, 426, 73, 133, 488, 36);
    g_englishButton.Create(0x8006, "VnEn", m_hWnd, m_hPicture, 697, 564, 103, 17, 0, 0);
    g_vietnameseButton.Create(0x8007, "VnEn", m_hWnd, m_hPicture, 697, 582, 103, 17, 0, 18);
    g_configButton.Create(0x8008, "config", m_hWnd, m_hPicture, 704, 536, 0, 0, 0, 0);
    g_englishButton.selected = false;
    // Vietnamese is the starting language, matching the picture loaded above.
    g_vietnameseButton.selected = true;
    g_vietnameseButton.DrawFace(1);

    char stored[256];
    GetProfileString("Kelmora3D", "DisplayMode", "", stored, sizeof stored);
    if (stored[0] == '\0') {
        CQualityDialog quality(false, false, this);
        quality.DoModal();
    }
}

// Both languages: the menu picture of the language, faces 0 on the menu
// buttons, and exactly one language button selected.
void CMenuDialog::SelectLanguage(bool english) {
    // A new picture has none of the painted buttons, so all eight faces are drawn again below.
    // Invalidate only marks the window; the painting comes with a later WM_PAINT and shows the
    // finished faces.
    LoadPicture(english ? "tranggoc.bmp" : "tranggocVN.bmp");
    // Only the other button's flag is cleared here; the chosen button's own flag is left as it is.
    if (english) g_vietnameseButton.selected = false;
    else g_englishButton.selected = false;
    Invalidate(FALSE);
    for (MenuButton* b : g_menuButtons) b->DrawFace(0);
    g_englishButton.DrawFace(english ? 1 : 0);
    g_vietnameseButton.DrawFace(english ? 0 : 1);
}

// The hand cursor appears only over the two language buttons, while every button gets the event.
void CMenuDialog::OnMouse(UINT, WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const bool overLanguage = g_englishButton.HitTest(x, y) || g_vietnameseButton.HitTest(x, y);
    SetCursor(overLanguage ? m_hHandCursor : m_hArrowCursor);
    for (MenuButton* b : g_menuButtons) b->Update(wParam);
    g_englishButton.UpdatePress(wParam);
    g_vietnameseButton.UpdatePress(wParam);
}

LRESULT CMenuDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintPictureDirty(m_hWnd, m_hPicture);
        return 0;
    case WM_TIMER:
        // The flag is tested first, so the player is not asked once ShowMenu has destroyed it.
        if (g_bPlaying && m_player.GetCurrentPosition() == m_player.GetDuration()) ShowMenu();
        return 0;
    case WM_SHOWWINDOW:
        if (g_bPlaying) m_player.SetEnabled(FALSE);
        SetFocus();
        return 0;
    case WM_COMMAND:
        // Enter and Esc never close the menu; Esc skips the video.
        if (g_bPlaying && wParam == IDCANCEL) ShowMenu();
        // Returning here keeps IDOK and IDCANCEL from CDialog, which would end the dialog on them.
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_LBUTTONUP:
        if (g_bPlaying) {
            ShowMenu();
            // The click that skips the video is also passed to the new menu's buttons.
            OnMouse(message, wParam, lParam);
            return 0;
        }
        [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (!g_bPlaying) OnMouse(message, wParam, lParam);
        return 0;
    case 0x8001: {
        CTourDialog tour(this);
        tour.DoModal();
        return 0;
    }
    case 0x8002: {
        // The pages dialog runs inside the language's folder, and ".." leads back afterwards.
        // Relative names such as "tranggoc.bmp" depend on that return.
        SetCurrentDirectory(g_englishButton.selected ? "TimhieuE" : "TimhieuV");
        CTextPagesDialog pages(this);
        pages.DoModal();
        SetCurrentDirectory("..");
        return 0;
    }
    case 0x8003: {
        // The help and about dialogs ask whether the language is Vietnamese, hence the negation;
        // the quality dialog below takes the English flag itself.
        CHelpDialog help(!g_englishButton.selected, this);
        help.DoModal();
        return 0;
    }
    case 0x8004: {
        CAboutDialog about(!g_englishButton.selected, this);
        about.DoModal();
        return 0;
    }
    case 0x8005: {
        CQuestionDialog question(this);
        // This is the one place where the menu ends itself, and only when the question returns 1.
        if (question.DoModal() == 1) EndDialog(IDOK);
        return 0;
    }
    case 0x8006:
        SelectLanguage(true);
        return 0;
    case 0x8007:
        SelectLanguage(false);
        return 0;
    case 0x8008: {
        CQualityDialog quality(g_englishButton.selected, true, this);
        quality.DoModal();
        return 0;
    }
    case WM_DESTROY:
        // ChangeDisplay writes its modes to the registry, so the saved mode is written there too.
        ChangeDisplaySettings(&m_savedMode, CDS_UPDATEREGISTRY);
        FreePicture(m_hPicture, m_hBitmap, m_hOriginalBitmap);
        RemoveFontResource("klfont.fon");
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
