// The launcher's main dialog: the DirectX check, the introduction video at
// 640 x 480, then the menu at 800 x 600 painted from one picture with the
// eight bitmap buttons, the language switch, and the sub-dialogs. The
// display settings found at start are restored when it goes.
#pragma once

#include "CMediaPlayer2.h"
#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

// The introduction video is running (application-wide).
extern bool g_bPlaying;

// The DirectX check of the menu's start: true when the setup library
// reports DirectX 6 or later. Otherwise the user is told and the DirectX
// installer on the CD is started; the caller then ends the process.
bool DirectXPresent();
void StartDirectXInstaller();

// A display mode with the given size, depth and refresh rate, retried
// without the rate and then with the size alone; the last result counts
// for nothing.
void ChangeDisplay(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate);

class CMenuDialog : public CDialog {
public:
    explicit CMenuDialog(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowMenu();
    void LoadPicture(const char* file);
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    void SelectLanguage(bool english);

    CMediaPlayer2 m_player;
    HDC m_hPicture = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOriginalBitmap = nullptr;
    DEVMODE m_savedMode{};
    HCURSOR m_hArrowCursor = nullptr;
    HCURSOR m_hHandCursor = nullptr;
};
