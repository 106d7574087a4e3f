// The information database: the texts the visitor reads about the objects
// of the site, one X-file data object per information id, named "_<id>",
// in "<program folder>\Database\<file>". LoadInfoText fetches one of them
// into g_infoText, which the information window shows. Every call opens
// and parses the file afresh; nothing is kept between calls.
#pragma once

#include "platform/win/types.h"

// The size of g_infoText with its terminating NUL; longer texts are cut.
#define INFO_TEXT_SIZE 15000

// The current information text, NUL-terminated: the last text loaded, or
// the help text the main window copied in. Starts empty.
extern char g_infoText[INFO_TEXT_SIZE];

// Fills g_infoText with the strings of entry "_<id>" (id as a signed
// number: 2147483648 is "_-2147483648") of the database file,
// joined with nothing between them. A missing file or entry is shown in a
// message box and leaves g_infoText as it was. Returns 0 when the text was
// loaded and when the entry was missing; the reader's code when the file
// cannot be opened; E_FAIL when the entry's data cannot be read.
HRESULT LoadInfoText(const char* fileName, DWORD id);
