// The launcher's resource and control ids.
#pragma once

#define IDS_ABOUT_PAGE1_EN 2
#define IDS_ABOUT_PAGE2_EN 3
#define IDS_ABOUT_COMPANY_EN 4
#define IDS_ABOUT_PAGE1_VN 5
#define IDS_ABOUT_PAGE2_VN 6
#define IDS_ABOUT_COMPANY_VN 7
#define IDS_LETTERS 8
#define IDS_BASE_LETTERS 9

#define IDD_CDMENU_DIALOG 102
#define IDD_ABOUT 130
#define IDD_HELP 131
#define IDD_QUESTION 132
#define IDC_HANDCURSOR 134
#define IDD_QUALITY 135
#define IDD_TEXTPAGES 136
#define IDD_TOUR 138

#define IDC_PLAYER 1000
#define IDC_QUALITY_MIN 1011
#define IDC_QUALITY_MEDIUM 1012
#define IDC_QUALITY_GOOD 1013
#define IDC_QUALITY_MAX 1014
#define IDC_QUALITY_TEXT 1015

// Registers the dialog templates, the About texts and the hand cursor
// (before any dialog).
void RegisterLauncherResources();
