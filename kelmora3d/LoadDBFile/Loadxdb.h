// The information database's text buffer: the text the information dialog
// shows, written by the database look-up and by the main window's help key.
#pragma once

#define INFO_TEXT_SIZE 15000

// Zero-terminated; holds the last text loaded until the next.
extern char g_infoText[INFO_TEXT_SIZE];
