// The standard controls and the dialog manager, as platform/mfc's files
// share them: which kind a control is, what the probe shows of it, the
// groups and tab stops of a dialog, and the classic flat-3D drawing both
// use. The programs never include this header.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

namespace kl::mfc {

enum class ControlKind { None, Static, Button, Radio, Check, Group, Combo, List, Edit };

// ---- controls (controls.cpp) ---------------------------------------------

// Gives a window a dialog template made the behaviour of its class
// ("STATIC", "BUTTON", "COMBOBOX", "LISTBOX", "EDIT"); false for other classes.
bool MakeStandardControl(HWND hwnd);
// The kind of a standard control; None for other windows.
ControlKind KindOf(HWND hwnd);
// What the probe shows: check state (radio, check) or selected index
// (combo, list), and the text shown (the selected item's for lists).
int ControlValue(HWND hwnd);
std::string ControlText(HWND hwnd);
// A click of a button as the mouse or Space gives it: auto buttons change
// their check, the parent gets BN_CLICKED.
void ClickButton(HWND button);
bool IsPushButton(HWND hwnd);

// ---- dialog structure (dialog.cpp) ---------------------------------------

// The siblings from the group's first (WS_GROUP) control to the next group.
std::vector<HWND> GroupOf(HWND control);
// The next (or previous) tab stop of the dialog after from, wrapping;
// radio groups stop at their checked button.
HWND NextTabItem(HWND dialog, HWND from, bool backward);
// Tells the dialog that focus moved to a control: the default-button look
// follows it, and the dialog remembers it.
void ControlFocused(HWND control);

// ---- drawing (controls_draw.cpp) -----------------------------------------

void FillSys(HDC dc, const RECT& r, int sysColor);
// Two-pixel edges: raised (buttons), sunken (fields and lists), and the
// raised edge of a window frame.
void RaisedEdge(HDC dc, const RECT& r);
void SunkenEdge(HDC dc, const RECT& r);
void FrameEdge(HDC dc, const RECT& r);
void OutlineRect(HDC dc, const RECT& r, int sysColor);
// Text in the font, in sysColor, or embossed grey when disabled.
void DrawLabel(HDC dc, HFONT font, const std::string& text, RECT r, UINT format, int sysColor, bool enabled);
// Pictures of the classic look, with their top-left corner at (x, y).
void DrawRadioGlyph(HDC dc, int x, int y, bool checked, bool enabled);
void DrawCheckGlyph(HDC dc, int x, int y, bool checked, bool enabled);
void DrawDownArrow(HDC dc, int cx, int cy, bool enabled);
void DrawUpArrow(HDC dc, int cx, int cy, bool enabled);
void DrawCloseGlyph(HDC dc, int x, int y);

}  // namespace kl::mfc
