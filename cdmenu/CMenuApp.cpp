// The launcher's start-up.
#include "CMenuApp.h"

#include <cstring>

#include "CMenuDialog.h"
#include "resource.h"

// The global object through which MFC starts the launcher; InitInstance stays in DoModal until the
// menu ends.
CMenuApp theApp;

BOOL CMenuApp::InitInstance() {
    RegisterLauncherResources();

    char path[MAX_PATH];
    GetModuleFileName(nullptr, path, MAX_PATH);
    if (char* slash = std::strrchr(path, '\\')) slash[1] = '\0';
    SetCurrentDirectory(path);

    WinExec("regsvr32 msdxm.ocx /s", SW_HIDE);

    AfxEnableControlContainer();
    SetCurrentDirectory("KLData");
    Enable3dControls();

    CMenuDialog dialog;
    dialog.DoModal();
    // FALSE makes MFC quit without entering its message loop.
    return FALSE;
}
