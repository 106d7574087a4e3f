// The information text buffer.
#include "LoadDBFile/Loadxdb.h"

char g_infoText[INFO_TEXT_SIZE] = "";
