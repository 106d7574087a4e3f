// The information dialog: a stone stele blended through its opacity mask
// that slides in from the right when the desk opens, with the text view of
// the current information text and its scroll bar on the inscription.
#pragma once

#include "Mfc/CMyScrollBar.h"
#include "Mfc/CMyView.h"
#include "Mfc/CMyWindow.h"

class CMyDialog : public CMyWindow {
public:
    ~CMyDialog() override;

    // A hidden window; the text view gets the font and g_infoText.
    virtual BOOL Create(int x, int y, int width, int height, CWnd* parent);
    void Compose(int originX, int originY, const RECT& rect) override;
    // Loads the stele, sizes the window to it and slides it in over 500 ms.
    void Open();

    CMyScrollBar scrollBar;
    CMyView view;

private:
    LPDIRECTDRAWSURFACE picture = nullptr;
    LPDIRECTDRAWSURFACE pictureMask = nullptr;
};
