// The rendering-quality choice: four qualities, the one stored in WIN.INI
// ("DisplayMode" of "Kelmora3D") checked; OK stores the checked one for the
// walkthrough's next start. On the first run Cancel is disabled.
#pragma once

#include "platform/mfc/mfc.h"

class CQualityDialog : public CDialog {
public:
    CQualityDialog(bool english, bool cancelAllowed, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    bool m_bEnglish;
    bool m_bCancelAllowed;
};
