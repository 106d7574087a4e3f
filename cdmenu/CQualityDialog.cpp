// The rendering-quality choice.
#include "CQualityDialog.h"

#include <cstring>

#include "resource.h"

namespace {

struct Choice {
    int id;
    const char* value;
    const char* english;
};
const Choice kChoices[] = {
    {IDC_QUALITY_MIN, "Min", "Minimum (No 3D Card)"},
    {IDC_QUALITY_MEDIUM, "Medium", "Medium (3D Card)"},
    {IDC_QUALITY_GOOD, "Good", "Good (3D Card)"},
    {IDC_QUALITY_MAX, "Max", "Very good (3D card, high speed computer)"},
};

}  // namespace

CQualityDialog::CQualityDialog(bool english, bool cancelAllowed, CWnd* parent)
    : CDialog(IDD_QUALITY, parent), m_bEnglish(english), m_bCancelAllowed(cancelAllowed) {}

BOOL CQualityDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_bEnglish) {
        SetDlgItemText(IDC_QUALITY_TEXT, "Select configuration of rendering (depend on computer)\n");
        for (const Choice& c : kChoices) SetDlgItemText(c.id, c.english);
    }
    char stored[100];
    GetProfileString("Kelmora3D", "DisplayMode", "", stored, sizeof stored);
    if (stored[0] == '\0') {
        SendDlgItemMessage(IDC_QUALITY_MEDIUM, BM_SETCHECK, BST_CHECKED, 0);
    } else {
        // Exactly as stored, case and all; a value the dialog does not know
        // checks nothing.
        for (const Choice& c : kChoices)
            if (std::strcmp(stored, c.value) == 0) SendDlgItemMessage(c.id, BM_SETCHECK, BST_CHECKED, 0);
    }
    if (!m_bCancelAllowed) GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    return TRUE;
}

// With nothing checked (a stored value the dialog does not know) the
// stored value stays as it is.
void CQualityDialog::OnOK() {
    for (const Choice& c : kChoices)
        if (SendDlgItemMessage(c.id, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            WriteProfileString("Kelmora3D", "DisplayMode", c.value);
            break;
        }
    EndDialog(IDOK);
}
