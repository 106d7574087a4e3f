// The tour choice: a 200 x 100 picture with "Single" and "Multi"; either
// starts the walkthrough (Multi with "/m", a shared visit) and closes the
// dialog, and a click outside the picture closes it without starting
// anything.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

class CTourDialog : public CDialog {
public:
    explicit CTourDialog(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void StartWalkthrough(const char* parameters);

    HDC m_hPicture = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOriginalBitmap = nullptr;
};
