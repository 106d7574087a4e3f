// The launcher's bitmap buttons. Every screen of the launcher is a dialog
// whose face is one bitmap held in a memory DC; a button is a rectangle of
// that picture, not a window. It paints one of its three faces (normal,
// pressed, hovered) into the owner's picture, follows the mouse messages the
// owner forwards, and tells the owner of a click by posting its own message.
// StickyButton (the About pages) stays selected once clicked; PressButton
// (the language and tab buttons) reports the press itself and paints
// nothing, the owner chooses its faces.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/win/win.h"

class MenuButton {
public:
    MenuButton() = default;
    ~MenuButton();
    MenuButton(const MenuButton&) = delete;
    MenuButton& operator=(const MenuButton&) = delete;

    // Loads name1.bmp, name2.bmp and name3.bmp from the current folder and
    // paints face 0. With width and height both 0 the button takes the
    // first face's size and shows it from its corner (0, 0).
    void Create(UINT message, const char* name, HWND owner, HDC target, int x, int y, int width, int height,
                int sourceX, int sourceY);
    // Paints face index (0 normal, 1 pressed, 2 hovered) into the owner's
    // picture and invalidates the button's rectangle without erasing.
    void DrawFace(int index);
    // Both edges count as inside.
    bool HitTest(int px, int py) const;
    // Fed the wParam of every mouse move, press and release of the owner;
    // the pointer is read from the system.
    void Update(WPARAM mouseFlags);

    int Width() const { return width; }
    int Height() const { return height; }

protected:
    bool PointerInside() const;

    HWND owner = nullptr;
    HDC target = nullptr;
    int y = 0, x = 0;
    int width = 0, height = 0;
    int sourceX = 0, sourceY = 0;
    HBITMAP faces[3] = {};
    bool armed = false;
    bool lit = false;
    bool lastDown = false;
    UINT message = 0;
};

class StickyButton : public MenuButton {
public:
    // Like Update without the hover face; a click leaves the button selected.
    void UpdateSticky(WPARAM mouseFlags);
    bool selected = false;
};

class PressButton : public MenuButton {
public:
    // A press inside selects the button and posts its message at once.
    void UpdatePress(WPARAM mouseFlags);
    bool selected = false;
};
