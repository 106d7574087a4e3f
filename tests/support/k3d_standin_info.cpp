// The stand-in for the database's info texts (k3d_standins.h), alone in its
// object file: a target that compiles the real reader does not link it.
#include "LoadDBFile/Loadxdb.h"
#include "tests/support/k3d_standins.h"

HRESULT LoadInfoText(const char*, DWORD id) {
    if (g_standIns.record) g_standIns.infoLoads.push_back(id);
    return 0;
}
