// The class-library slice the programs are written on: the application
// object (CWinApp) and windows as C++ objects (CWnd). This is the one
// header of platform/mfc that the programs include.
//
// How a program uses it:
//  - It defines one global application object, `CMyApp theApp;`, whose
//    class derives from CWinApp and overrides InitInstance. The process
//    entry point lives in the library (target kl_mfc_main): it sets
//    m_hInstance and m_lpCmdLine, runs InitInstance, and then either
//    ExitInstance (InitInstance false, or no main window) or the message
//    loop until WM_QUIT followed by ExitInstance; ExitInstance's result is
//    the exit status.
//  - Window classes derive from CWnd, create their window with CreateEx or
//    Create, and override WindowProc, switching on the messages they handle
//    and passing the rest to the base class's WindowProc, which ends in
//    DefWindowProc (the window procedure of the class the window was made
//    with, for "STATIC", "BUTTON" and program-registered classes).
//
// Ownership: a CWnd object and its window are tied from the creation
// (before WM_NCCREATE) until WM_NCDESTROY, after which m_hWnd is null and
// PostNcDestroy runs (the object may delete itself there). Deleting a CWnd
// whose window still exists destroys the window. When the application's
// m_pMainWnd is destroyed, WM_QUIT is posted and m_pMainWnd cleared.
// FromHandle of a window no CWnd owns returns a temporary wrapper that
// stays valid while the window lives.
#pragma once

#include "platform/win/win.h"

class CWnd;

// ---- dispatch calls to embedded controls ---------------------------------

using VARTYPE = unsigned short;
using DISPID = LONG;
#define VT_EMPTY 0
#define VT_I4 3
#define VT_R8 5
#define VT_BSTR 8
#define VT_BOOL 11
// Parameter lists of InvokeHelper: one byte per argument, as the wrappers
// write them (`static BYTE parms[] = VTS_BSTR;`). A VTS_BSTR argument is an
// LPCSTR, VTS_R8 a double, VTS_BOOL a BOOL, VTS_I4 a LONG.
#define VTS_NONE ""
#define VTS_I4 "\x03"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"
#define VTS_BOOL "\x0B"
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPID_ENABLED (-514)
constexpr HRESULT DISP_E_MEMBERNOTFOUND = KL_HR(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = KL_HR(0x80020005);
constexpr HRESULT DISP_E_BADPARAMCOUNT = KL_HR(0x8002000E);

class CObject {
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {};

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur{};

    virtual BOOL InitInstance();
    // The message loop: until WM_QUIT, then ExitInstance. With no main
    // window it ends at once.
    virtual int Run();
    virtual int ExitInstance();
    // A chance to take a message before it is translated and dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    // The command line after the program's path: its arguments joined by
    // single spaces, exactly as given ("/m", "/M", "/m ", "/mx" stay apart).
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;

    HCURSOR LoadCursor(LPCSTR name) const;
    HCURSOR LoadCursor(UINT id) const;
    HCURSOR LoadStandardCursor(LPCSTR name) const;
    // Kept for the programs' start-up sequence; the controls look the same either way.
    BOOL Enable3dControls();
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
CWnd* AfxGetMainWnd();
void AfxEnableControlContainer();
// A class with DefWindowProc for its procedure and the given style,
// cursor, brush and icon; the name stays valid for the process.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr, HICON icon = nullptr);
// The entry point's work, for programs and tests that have their own main.
int AfxWinMain(int argc, char** argv);

class CWnd : public CCmdTarget {
public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hwnd);
    // The object created with or attached to the window; null otherwise.
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();

    // A null class name uses the library's default class.
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, LPVOID param = nullptr);
    // A child window (WS_CHILD is added).
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        void* context = nullptr);
    virtual BOOL DestroyWindow();

    // Every message of the window comes here first.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The handlers of the class library (WM_COMMAND to OnCommand); true
    // when handled, with the result in *result.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The procedure of the window's class (DefWindowProc for most).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc with the message being handled now.
    LRESULT Default();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PostNcDestroy();
    virtual BOOL PreTranslateMessage(MSG* msg);

    BOOL ShowWindow(int command);
    void UpdateWindow();
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT pt) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT pt) const;
    void ScreenToClient(LPRECT rect) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);
    CWnd* SetCapture();
    CWnd* SetFocus();
    CWnd* SetActiveWindow();
    BOOL SetForegroundWindow();
    CWnd* GetParent() const;
    CWnd* GetWindow(UINT relation) const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR buffer, int size) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    static CWnd* GetCapture();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();

    // An embedded control of a class a platform module registered, as a
    // child window of parent at rect (parent's client coordinates). False
    // when no such class is registered or the control cannot start.
    BOOL CreateControl(REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Calls the embedded control in this window: a method or a property get
    // or put by dispid, the arguments typed by paramInfo (VTS_*), the result
    // converted to vtRet into *pvRet (VT_R8: double, VT_BOOL: BOOL, VT_I4:
    // LONG; VT_EMPTY: none). A failed call (no control here, an unknown
    // dispid, a type the control rejects) sets the result to zero, keeps
    // the reason for kl::GetError and goes on: nothing is thrown.
    void InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramInfo, ...);
    void GetProperty(DISPID dispid, VARTYPE vtProp, void* value) const;
    // The value follows as InvokeHelper's argument of type vtProp would.
    void SetProperty(DISPID dispid, VARTYPE vtProp, ...);

    // The procedure every CWnd window runs through (for subclassing code).
    static LRESULT WindowProcEntry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    WNDPROC m_pfnSuper = nullptr;  // the class's own procedure
    friend void AttachCreating(HWND hwnd);
};
