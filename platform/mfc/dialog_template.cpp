// Dialog templates: the registry of compiled-in templates by id, the
// resource statements that build their items with the resource
// compiler's styles, and dialog units from the dialog font's base units.
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_internal.h"

namespace kl {
namespace {

// Templates are copied into one process-wide map, and lookups return pointers into it. The rc
// helpers all build their items through Item, and the resulting values fill a template's item list
// before it is registered. The map is created on first use, so static initialisers in other
// sources can register before main, and it is never freed, so it outlasts static destruction.
// GetDialogBaseUnits uses no registry state; it only measures a font.
std::map<UINT, DialogTemplate>& Registry() {
    static auto* m = new std::map<UINT, DialogTemplate>;
    return *m;
}

// cls must not be null, since it initialises a std::string; a null text becomes empty. Styles are
// only ORed in, so a caller can add bits but not remove the defaults.
DialogItem Item(const char* cls, const char* text, int id, short x, short y, short cx, short cy, DWORD style,
                DWORD exStyle = 0) {
    return DialogItem{cls, text ? text : "", id, x, y, cx, cy, WS_CHILD | WS_VISIBLE | style, exStyle};
}

}  // namespace

void RegisterDialogResource(UINT id, const DialogTemplate& dialog) { Registry()[id] = dialog; }

// Null for an unknown id. The pointer survives registration of other ids, but registering the same
// id again overwrites what it points to.
const DialogTemplate* FindDialogResource(UINT id) {
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : &it->second;
}

namespace rc {
DialogItem LTEXT(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("STATIC", t, id, x, y, cx, cy, SS_LEFT | WS_GROUP | s);
}
DialogItem CTEXT(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("STATIC", t, id, x, y, cx, cy, SS_CENTER | WS_GROUP | s);
}
DialogItem RTEXT(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("STATIC", t, id, x, y, cx, cy, SS_RIGHT | WS_GROUP | s);
}
DialogItem PUSHBUTTON(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("BUTTON", t, id, x, y, cx, cy, BS_PUSHBUTTON | WS_TABSTOP | s);
}
DialogItem DEFPUSHBUTTON(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("BUTTON", t, id, x, y, cx, cy, BS_DEFPUSHBUTTON | WS_TABSTOP | s);
}
// No WS_TABSTOP here, unlike the check box: the caller passes it, and WS_GROUP, for the button
// that starts a group.
DialogItem AUTORADIOBUTTON(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("BUTTON", t, id, x, y, cx, cy, BS_AUTORADIOBUTTON | s);
}
DialogItem AUTOCHECKBOX(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("BUTTON", t, id, x, y, cx, cy, BS_AUTOCHECKBOX | WS_TABSTOP | s);
}
DialogItem GROUPBOX(const char* t, int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("BUTTON", t, id, x, y, cx, cy, BS_GROUPBOX | s);
}
DialogItem COMBOBOX(int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("COMBOBOX", "", id, x, y, cx, cy, s);
}
DialogItem LISTBOX(int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("LISTBOX", "", id, x, y, cx, cy, LBS_NOTIFY | WS_BORDER | s);
}
DialogItem EDITTEXT(int id, short x, short y, short cx, short cy, DWORD s) {
    return Item("EDIT", "", id, x, y, cx, cy, ES_LEFT | WS_BORDER | WS_TABSTOP | s);
}
// Style comes before the rectangle here, and WS_CHILD | WS_VISIBLE are still added.
DialogItem CONTROL(const char* t, int id, const char* cls, DWORD s, short x, short y, short cx, short cy, DWORD ex) {
    return Item(cls, t, id, x, y, cx, cy, s, ex);
}
}  // namespace rc

}  // namespace kl

SIZE GetDialogBaseUnits(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE letters{};
    // A total width of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7, so a mean of 6.5 rounds up.
    GetTextExtentPoint32(dc, kLetters, 52, &letters);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // Deselects the caller's font before the DC goes; the font itself is not deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    // The mean of the 52 letters, rounded to the nearest pixel.
    return SIZE{(letters.cx / 26 + 1) / 2, tm.tmHeight};
}

