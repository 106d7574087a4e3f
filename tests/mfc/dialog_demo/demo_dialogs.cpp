// The templates of the demonstration program, written as DIALOG resources.
#include "tests/mfc/dialog_demo/demo_dialogs.h"

#include "platform/mfc/mfc.h"

namespace demo {

using namespace kl::rc;

// Builds three dialog templates in memory and registers each under its id from the header, which
// the dialog classes then pass to CDialog. It has to run before one of those dialogs is opened.
// Positions and sizes are in dialog units, so the size in pixels follows each template's font.
void RegisterDialogs() {
    kl::DialogTemplate gallery;
    gallery.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    gallery.cx = 181;
    gallery.cy = 125;
    gallery.caption = "Every Kind Of Control";
    gallery.pointSize = 8;
    gallery.faceName = "MS Shell Dlg";
    // WS_GROUP opens a group that lasts until the next control carrying it: the three radio
    // buttons form one, ended by the check box. The combo box's height of 60 includes its dropped
    // list.
    gallery.items = {
        LTEXT("One control of each kind.\nA second line of text.", kText, 7, 7, 167, 16),
        GROUPBOX("Quality", IDC_STATIC, 7, 26, 80, 50),
        AUTORADIOBUTTON("Minimum", kMin, 13, 37, 68, 10, WS_GROUP | WS_TABSTOP),
        AUTORADIOBUTTON("Medium", kMedium, 13, 49, 68, 10),
        AUTORADIOBUTTON("Maximum", kMax, 13, 61, 68, 10),
        AUTOCHECKBOX("Smooth", kSmooth, 94, 26, 80, 10, WS_GROUP),
        COMBOBOX(kProviders, 94, 40, 80, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_GROUP),
        LISTBOX(kSessions, 94, 56, 80, 40, LBS_SORT | WS_VSCROLL | WS_TABSTOP),
        PUSHBUTTON("Disabled", kDisabled, 7, 82, 50, 14, WS_DISABLED | WS_GROUP),
        DEFPUSHBUTTON("OK", IDOK, 68, 104, 50, 14, WS_GROUP),
        PUSHBUTTON("Cancel", IDCANCEL, 124, 104, 50, 14),
    };
    kl::RegisterDialogResource(kGallery, gallery);

    kl::DialogTemplate quality;
    quality.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    quality.cx = 189;
    quality.cy = 141;
    // The literal is split after \xF9 because a hex escape takes in every hex digit that follows,
    // and the letter a would become part of it. The texts below are split before a c for the same
    // reason.
    quality.caption = "L\xF9" "a ch\xE4n c\xCAu h\xD7nh";
    quality.pointSize = 10;
    quality.faceName = "Glancer";
    // The four radio ids run from 1011 to 1014 without a gap; CQualityDialog::OnOK turns them into
    // array indices, so keep them consecutive and in this order.
    quality.items = {
        LTEXT("Ch\xE4n ch\xD5 \xAE\xE9 hi\xD3n th\xDE h\xD7nh \xB6nh (tu\xFA thu\xE9" "c v\xB5o c\xCAu h\xD7nh m\xB8y)\n"
              "     Ch\xD5 \xAE\xE9 hi\xD3n th\xDE c\xB5ng th\xCAp th\xD7 t\xE8" "c \xAE\xE9 v\xCF h\xD7nh c\xB5ng cao",
              kExplain, 7, 7, 175, 32),
        GROUPBOX("", IDC_STATIC, 7, 40, 175, 70),
        AUTORADIOBUTTON("T\xE8i thi\xD3u (kh\xABng c\xE3 card 3D)", kMin, 16, 48, 160, 12, WS_GROUP | WS_TABSTOP),
        AUTORADIOBUTTON("Trung b\xD7nh (c\xE3 card 3D)", kMedium, 16, 62, 160, 12),
        AUTORADIOBUTTON("T\xE8t (c\xE3 card 3D)", kGood, 16, 76, 160, 12),
        AUTORADIOBUTTON("R\xCAt t\xE8t (m\xB8y t\xE8" "c \xAE\xE9 cao v\xB5 c\xE3 card 3D)", kMax, 16, 90, 160, 12),
        DEFPUSHBUTTON("OK", IDOK, 38, 120, 50, 14, WS_GROUP),
        PUSHBUTTON("Cancel", IDCANCEL, 100, 120, 50, 14),
    };
    kl::RegisterDialogResource(kQuality, quality);

    kl::DialogTemplate swallow;
    // Without WS_SYSMENU the caption has no close box.
    swallow.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION;
    swallow.cx = 120;
    swallow.cy = 50;
    swallow.caption = "Keys Ignored";
    // There is no default button either, so Enter reaches the dialog as IDOK and Esc as IDCANCEL.
    swallow.items = {
        CTEXT("Enter and Esc do nothing here.", IDC_STATIC, 7, 7, 106, 10),
        // No tab stop: as in the launcher's screens, the keys go to the dialog.
        CONTROL("Close", kClose, "BUTTON", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE, 35, 28, 50, 14),
    };
    kl::RegisterDialogResource(kSwallow, swallow);
}

}  // namespace demo
