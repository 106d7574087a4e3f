// The launcher's application object: it makes its own folder current,
// registers the player control quietly, makes "KLData" current and runs
// the menu dialog; when the dialog ends, the launcher ends.
#pragma once

#include "platform/mfc/mfc.h"

class CMenuApp : public CWinApp {
public:
    BOOL InitInstance() override;
};

extern CMenuApp theApp;
