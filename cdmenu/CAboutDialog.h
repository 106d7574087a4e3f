// The About screen: two pages of text from the string resources, drawn in
// the launcher's bold font over "About.bmp", turned with "AbPrev" and
// "AbNext"; "AbHome" goes back to the menu.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

class CAboutDialog : public CDialog {
public:
    explicit CAboutDialog(bool vietnamese, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowPage(const char* text);

    bool m_bVietnamese;
    char m_szPage1[4000] = {};
    char m_szPage2[1020] = {};
    HDC m_hWork = nullptr, m_hClean = nullptr;
    HBITMAP m_hWorkBitmap = nullptr, m_hCleanBitmap = nullptr;
    HGDIOBJ m_hWorkOriginal = nullptr, m_hCleanOriginal = nullptr;
    HFONT m_hFont = nullptr;
    HGDIOBJ m_hOriginalFont = nullptr;
    HCURSOR m_hArrowCursor = nullptr, m_hHandCursor = nullptr;
};
