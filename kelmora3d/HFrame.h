// The walkthrough's start-up, main loop and shut-down. The program-wide
// state they set up (the program folder, the quit and ready flags, the main
// window, the frame rate) is declared in Globals.h.
#pragma once

#include "Globals.h"
#include "platform/mfc/mfc.h"

// The application object: the whole visit runs inside InitInstance.
class CVisitApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
