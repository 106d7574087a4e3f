// The exit question: a 185 x 68 picture with "Yes" and "No" buttons; Yes
// (or Enter) ends it with 1, No (or Esc) with 0.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

class CQuestionDialog : public CDialog {
public:
    explicit CQuestionDialog(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HDC m_hPicture = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOriginalBitmap = nullptr;
};
