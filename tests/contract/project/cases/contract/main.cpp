// A program on the contract: a module's contract header, the extension
// header and the standard library.
#include <cstdio>

#include "platform/ext/klext.h"
#include "platform/win/win.h"

int main() { return MAKELONG(1, 0) == 1 ? 0 : 1; }
