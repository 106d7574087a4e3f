// The help screen: "help.txt" or "helpen.txt" drawn in the launcher's bold
// font over "huongdan.bmp"; "Huongdan" goes back to the menu.
#pragma once

#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

class CHelpDialog : public CDialog {
public:
    explicit CHelpDialog(bool vietnamese, CWnd* parent = nullptr);
    // The length of the help text read (tests).
    size_t TextLength() const { return std::strlen(m_szText); }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_bVietnamese;
    // One byte more than is read, so the text always ends.
    char m_szText[5001] = {};
    HDC m_hPicture = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOriginalBitmap = nullptr;
    HFONT m_hFont = nullptr;
    HGDIOBJ m_hOriginalFont = nullptr;
    HCURSOR m_hArrowCursor = nullptr, m_hHandCursor = nullptr;
};
