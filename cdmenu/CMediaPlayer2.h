// The wrapper window of the media player control that plays the
// introduction video (dialog item 1000 of the menu dialog).
#pragma once

#include "platform/media/media.h"
#include "platform/mfc/mfc.h"

// Turns plain method calls into dispatch calls on the hosted control, each by its numeric id.
// Setters pass a byte list describing their argument's type, and getters receive a double through
// the result pointer. The window must therefore have its control, made by Create or attached,
// before any other method is called.
class CMediaPlayer2 : public CWnd {
public:
    static CLSID GetClsid() { return {0x22D6F312, 0xB0F6, 0x11D0, {0x94, 0xAB, 0x00, 0x80, 0xC7, 0x4C, 0x7E, 0x95}}; }

    // Overrides the usual window creation: the class name and the last argument are ignored,
    // because the CLSID decides what is made.
    BOOL Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* = nullptr) override {
        return CreateControl(GetClsid(), windowName, style, rect, parent, id);
    }
    void SetFileName(LPCSTR name) {
        static BYTE parms[] = VTS_BSTR;
        InvokeHelper(0x402, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, name);
    }
    void Play() { InvokeHelper(0x7d1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    double GetCurrentPosition() {
        double result;
        InvokeHelper(0x403, DISPATCH_PROPERTYGET, VT_R8, &result, nullptr);
        return result;
    }
    double GetDuration() {
        double result;
        InvokeHelper(0x3eb, DISPATCH_PROPERTYGET, VT_R8, &result, nullptr);
        return result;
    }
    void SetEnabled(BOOL enabled) {
        static BYTE parms[] = VTS_BOOL;
        InvokeHelper(DISPID_ENABLED, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, enabled);
    }
};
