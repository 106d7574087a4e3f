// The launcher's bitmap buttons; see MenuButton.h.
#include "MenuButton.h"

#include <cstdio>

// Implements buttons that are only areas of a picture, as small state machines driven by mouse
// messages. Create must run first; DrawFace then copies a face into the owner's memory DC, and the
// screen follows at the owner's next paint. The update methods use lastDown to find the moment of
// a press, and post the click rather than send it, so the owner acts after the current mouse
// message.
MenuButton::~MenuButton() {
    for (HBITMAP& face : faces)
        if (face) DeleteObject(face), face = nullptr;
}

void MenuButton::Create(UINT message, const char* name, HWND owner, HDC target, int x, int y, int width, int height,
                        int sourceX, int sourceY) {
    for (int i = 0; i < 3; ++i) {
        if (faces[i]) DeleteObject(faces[i]);
        char file[MAX_PATH];
        std::snprintf(file, sizeof file, "%s%d%s", name, i + 1, ".bmp");
        faces[i] = static_cast<HBITMAP>(LoadImage(nullptr, file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    }
    this->message = message;
    this->owner = owner;
    this->target = target;
    this->x = x;
    this->y = y;
    armed = lit = lastDown = false;
    if (width != 0 || height != 0) {
        this->width = width;
        this->height = height;
        this->sourceX = sourceX;
        this->sourceY = sourceY;
    } else {
        // If the first face did not load, bm stays zeroed and the button gets size 0.
        BITMAP bm{};
        if (faces[0]) GetObject(faces[0], sizeof bm, &bm);
        this->width = bm.bmWidth;
        this->height = bm.bmHeight;
        this->sourceX = 0;
        this->sourceY = 0;
    }
    DrawFace(0);
}

void MenuButton::DrawFace(int index) {
    if (index < 0 || index > 2) return;
    // A face that did not load leaves the picture as it is.
    if (faces[index]) {
        HDC dc = CreateCompatibleDC(target);
        HGDIOBJ old = SelectObject(dc, faces[index]);
        BitBlt(target, x, y, width, height, dc, sourceX, sourceY, SRCCOPY);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    RECT r{x, y, x + width, y + height};
    InvalidateRect(owner, &r, FALSE);
}

bool MenuButton::HitTest(int px, int py) const { return x <= px && px <= x + width && y <= py && py <= y + height; }

// Takes the window's corner from the screen position: pointer (330, 300) over a window at (307,
// 266) gives (23, 34).
bool MenuButton::PointerInside() const {
    POINT p{};
    RECT w{};
    GetCursorPos(&p);
    GetWindowRect(owner, &w);
    return HitTest(p.x - w.left, p.y - w.top);
}

// armed lasts from a press inside to the next release. Dragged out while held, the button keeps
// its pressed face, and a release outside disarms it without a message. A press begun outside and
// dragged in does not arm it, since lastDown is already set.
void MenuButton::Update(WPARAM mouseFlags) {
    const bool down = (mouseFlags & MK_LBUTTON) != 0;
    const bool inside = PointerInside();
    if (!down && !inside) {
        if (lit || armed) {
            DrawFace(0);
            lit = false;
        }
        armed = false;
    } else if (!down && inside) {
        if (!lit || armed) {
            DrawFace(2);
            lit = true;
            if (armed) PostMessage(owner, message, 0, 0);
        }
        armed = false;
    } else if (down && inside && !lastDown) {
        DrawFace(1);
        armed = true;
    }
    lastDown = down;
}

// Only a release inside after a press inside sets selected; nothing here clears it, so that is
// left to the owner.
void StickyButton::UpdateSticky(WPARAM mouseFlags) {
    const bool down = (mouseFlags & MK_LBUTTON) != 0;
    const bool inside = PointerInside();
    if (!down) {
        if (inside && armed) {
            DrawFace(2);
            selected = true;
            PostMessage(owner, message, 0, 0);
        } else if (!inside && armed) {
            DrawFace(selected ? 2 : 0);
        }
        armed = false;
    } else if (inside && !lastDown) {
        DrawFace(1);
        armed = true;
    }
    lastDown = down;
}

// Acts only on the change from up to down, so moves with the button held post nothing more.
void PressButton::UpdatePress(WPARAM mouseFlags) {
    const bool down = (mouseFlags & MK_LBUTTON) != 0;
    if (down && !lastDown && PointerInside()) {
        selected = true;
        PostMessage(owner, message, 0, 0);
    }
    lastDown = down;
}
