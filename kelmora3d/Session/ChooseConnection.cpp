// "Choose A Connection": the visitor picks the service provider, then hosts
// a session or joins one of those found.
#include "Session/Session.h"

// The dialog is built on the dialog classes of the class library; until it
// is, a shared visit without a lobby ends as a cancelled dialog does.
HRESULT ChooseConnection(HINSTANCE, SessionInfo*) { return DPERR_USERCANCEL; }
