// The class-library slice the programs are written on: the application
// object (CWinApp), windows as C++ objects (CWnd) with message maps,
// dialogs (CDialog) with their templates and standard controls, and the
// hosting of embedded controls (CreateControl, InvokeHelper). This is the
// one header of platform/mfc that the programs include.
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
//  - Or they declare a message map (DECLARE_MESSAGE_MAP in the class,
//    BEGIN_MESSAGE_MAP(theClass, baseClass) ... END_MESSAGE_MAP() in its
//    source) whose entries call handlers; CWnd::WindowProc looks the
//    message up in the map of the object's class, then its base classes'
//    maps, and passes what no entry takes to DefWindowProc. Both styles
//    mix: an overridden WindowProc that calls CWnd::WindowProc reaches the
//    map.
//  - Dialogs derive from CDialog with the id of a dialog template that the
//    program registered (kl::RegisterDialogResource), written as the
//    DIALOG resource gives it: style, place and size in dialog units,
//    caption, font, and the controls with their ids, classes and styles.
//    DoModal runs the dialog with its own message loop, the owner disabled
//    meanwhile; Create makes a modeless one. Windows have no frame of the
//    window system's: a dialog with a caption draws its frame and caption
//    inside its window, and its controls lie that far inside it.
//  - The standard controls (static, push button, check box, radio button,
//    group box, drop-down list, list box) behave and draw as the window
//    system's own when a dialog template makes them. A window a program
//    creates itself with "STATIC" or "BUTTON" stays a plain window that
//    draws nothing (the walkthrough's skinned windows are such).
//
// Ownership: a CWnd object and its window are tied from the creation
// (before WM_NCCREATE) until WM_NCDESTROY, after which m_hWnd is null and
// PostNcDestroy runs (the object may delete itself there). Deleting a CWnd
// whose window still exists destroys the window. When the application's
// m_pMainWnd is destroyed, WM_QUIT is posted and m_pMainWnd cleared.
// FromHandle of a window no CWnd owns returns a temporary wrapper that
// stays valid while the window lives.
#pragma once

#include <string>
#include <vector>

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

using INT_PTR = intptr_t;

class CObject {
public:
    virtual ~CObject() = default;
};

// ---- message maps --------------------------------------------------------

class CCmdTarget;

// One entry: the message (WM_COMMAND for command entries, with the
// notification code and control id), and the call of its handler on the
// object, which leaves the message's result in *result.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    void (*pfn)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root of the chain
    const AFX_MSGMAP_ENTRY* lpEntries;     // ends with an entry whose pfn is null
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                      \
protected:                                         \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
        using ThisClass [[maybe_unused]] = theClass;                                   \
        using TheBaseClass = baseClass;                                                \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                      \
    {0, 0, 0, nullptr}};                                                       \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

// The entries. Each calls the handler of the class whose map it is in, with
// the message's parameters unpacked as the handler's signature says.
#define KL_MSGMAP_ENTRY(message, code, id, call)                                                  \
    {static_cast<UINT>(message), static_cast<UINT>(code), static_cast<UINT>(id),                  \
     [](CCmdTarget* target_, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam,      \
        [[maybe_unused]] LRESULT* result_) {                                                      \
         [[maybe_unused]] ThisClass* self_ = static_cast<ThisClass*>(target_);                    \
         call;                                                                                    \
     }},
#define KL_MSGMAP_POINT CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))
// int OnCreate(LPCREATESTRUCT): -1 fails the creation.
#define ON_WM_CREATE() KL_MSGMAP_ENTRY(WM_CREATE, 0, 0, *result_ = self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() KL_MSGMAP_ENTRY(WM_DESTROY, 0, 0, self_->OnDestroy())
#define ON_WM_CLOSE() KL_MSGMAP_ENTRY(WM_CLOSE, 0, 0, self_->OnClose())
#define ON_WM_PAINT() KL_MSGMAP_ENTRY(WM_PAINT, 0, 0, self_->OnPaint())
// BOOL OnEraseBkgnd(CDC*): true when the background is done.
#define ON_WM_ERASEBKGND() \
    KL_MSGMAP_ENTRY(WM_ERASEBKGND, 0, 0, CDC dc_(reinterpret_cast<HDC>(wParam)); *result_ = self_->OnEraseBkgnd(&dc_))
#define ON_WM_TIMER() KL_MSGMAP_ENTRY(WM_TIMER, 0, 0, self_->OnTimer(static_cast<UINT_PTR>(wParam)))
// void OnMouseMove(UINT flags, CPoint point), and the same for the buttons.
#define ON_WM_MOUSEMOVE() KL_MSGMAP_ENTRY(WM_MOUSEMOVE, 0, 0, self_->OnMouseMove(UINT(wParam), KL_MSGMAP_POINT))
#define ON_WM_LBUTTONDOWN() KL_MSGMAP_ENTRY(WM_LBUTTONDOWN, 0, 0, self_->OnLButtonDown(UINT(wParam), KL_MSGMAP_POINT))
#define ON_WM_LBUTTONUP() KL_MSGMAP_ENTRY(WM_LBUTTONUP, 0, 0, self_->OnLButtonUp(UINT(wParam), KL_MSGMAP_POINT))
#define ON_WM_LBUTTONDBLCLK() \
    KL_MSGMAP_ENTRY(WM_LBUTTONDBLCLK, 0, 0, self_->OnLButtonDblClk(UINT(wParam), KL_MSGMAP_POINT))
#define ON_WM_RBUTTONDOWN() KL_MSGMAP_ENTRY(WM_RBUTTONDOWN, 0, 0, self_->OnRButtonDown(UINT(wParam), KL_MSGMAP_POINT))
#define ON_WM_RBUTTONUP() KL_MSGMAP_ENTRY(WM_RBUTTONUP, 0, 0, self_->OnRButtonUp(UINT(wParam), KL_MSGMAP_POINT))
// void OnShowWindow(BOOL show, UINT status)
#define ON_WM_SHOWWINDOW() KL_MSGMAP_ENTRY(WM_SHOWWINDOW, 0, 0, self_->OnShowWindow(BOOL(wParam), UINT(lParam)))
// void OnChar(UINT ch, UINT repeats, UINT flags), and the same for keys.
#define ON_WM_CHAR() \
    KL_MSGMAP_ENTRY(WM_CHAR, 0, 0, self_->OnChar(UINT(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_KEYDOWN() \
    KL_MSGMAP_ENTRY(WM_KEYDOWN, 0, 0, self_->OnKeyDown(UINT(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_KEYUP() KL_MSGMAP_ENTRY(WM_KEYUP, 0, 0, self_->OnKeyUp(UINT(wParam), LOWORD(lParam), HIWORD(lParam)))
// BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message): true when set.
#define ON_WM_SETCURSOR()                                                                            \
    KL_MSGMAP_ENTRY(WM_SETCURSOR, 0, 0,                                                              \
                    *result_ = self_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                  LOWORD(lParam), HIWORD(lParam)))
// void handler(): a command (menu, accelerator, button click) of that id.
#define ON_COMMAND(id, handler) KL_MSGMAP_ENTRY(WM_COMMAND, 0, id, self_->handler())
#define ON_BN_CLICKED(id, handler) KL_MSGMAP_ENTRY(WM_COMMAND, BN_CLICKED, id, self_->handler())
#define ON_CBN_SELCHANGE(id, handler) KL_MSGMAP_ENTRY(WM_COMMAND, CBN_SELCHANGE, id, self_->handler())
#define ON_LBN_SELCHANGE(id, handler) KL_MSGMAP_ENTRY(WM_COMMAND, LBN_SELCHANGE, id, self_->handler())
#define ON_LBN_DBLCLK(id, handler) KL_MSGMAP_ENTRY(WM_COMMAND, LBN_DBLCLK, id, self_->handler())
// LRESULT handler(WPARAM, LPARAM): any message by number (WM_USER + n,
// WM_APP + n, the programs' own numbers).
#define ON_MESSAGE(message, handler) KL_MSGMAP_ENTRY(message, 0, 0, *result_ = self_->handler(wParam, lParam))
// void handler(WPARAM, LPARAM): a message posted to the application
// thread (no window), in the application object's map.
#define ON_THREAD_MESSAGE(message, handler) KL_MSGMAP_ENTRY(message, 0, 0, self_->handler(wParam, lParam))

class CCmdTarget : public CObject {
public:
    // The map of the object's class; DECLARE_MESSAGE_MAP overrides it.
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Runs the command entry (WM_COMMAND with code and id) of the maps, if
    // any: true when one was found.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra = nullptr, void* handlerInfo = nullptr);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    // The first entry for the message in this object's chain of maps.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

// ---- small value classes of the handlers ---------------------------------

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
};

// A device context passed to a handler (OnEraseBkgnd); valid during the call.
class CDC {
public:
    explicit CDC(HDC dc = nullptr) : m_hDC(dc) {}
    HDC m_hDC;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
};

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur{};

    virtual BOOL InitInstance();
    // The message loop: until WM_QUIT, then ExitInstance. With no main
    // window it ends at once.
    virtual int Run();
    virtual int ExitInstance();
    // A chance to take a message before it is translated and dispatched:
    // the thread's own, then the windows' from the message's window up to
    // its top-level window (dialogs take their keys there).
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Messages posted to the thread (no window) go to the application
    // object's map (ON_THREAD_MESSAGE); true when an entry took it.
    BOOL DispatchThreadMessage(MSG* msg);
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

    DECLARE_MESSAGE_MAP()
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
    // The map lookup; true when an entry (or OnCommand, for WM_COMMAND)
    // handled the message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // WM_COMMAND: the map's command entries for the id and code.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The procedure of the window's class (DefWindowProc for most).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc with the message being handled now.
    LRESULT Default();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PostNcDestroy();
    virtual BOOL PreTranslateMessage(MSG* msg);

    BOOL ShowWindow(int command);
    // Over the owner (or the parent), or the screen when there is none or
    // it is hidden; kept on the screen.
    void CenterWindow(CWnd* alternateOwner = nullptr);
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
    void SetDlgItemText(int id, LPCSTR text);
    int GetDlgItemText(int id, LPSTR buffer, int size) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Checks last... first's radio button id and clears the others.
    void CheckRadioButton(int firstId, int lastId, int checkId);
    // The checked one of first..last, 0 when none.
    int GetCheckedRadioButton(int firstId, int lastId);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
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
    // The value is what InvokeHelper takes for an argument of type vtProp.
    template <class T>
    void SetProperty(DISPID dispid, VARTYPE vtProp, T value) {
        const BYTE types[2] = {static_cast<BYTE>(vtProp), 0};
        InvokeHelper(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, types, value);
    }

    // The procedure every CWnd window runs through (for subclassing code).
    static LRESULT WindowProcEntry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Default handlers of the map entries: the default processing of the
    // message (Default). Not virtual: a class's map names its own.
    afx_msg int OnCreate(LPCREATESTRUCT createStruct);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnChar(UINT ch, UINT repeats, UINT flags);
    afx_msg void OnKeyDown(UINT key, UINT repeats, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeats, UINT flags);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

    WNDPROC m_pfnSuper = nullptr;  // the class's own procedure
    friend void AttachCreating(HWND hwnd);

    DECLARE_MESSAGE_MAP()
};

// ---- standard controls ---------------------------------------------------

#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L
#define BS_RADIOBUTTON 0x4L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_TYPEMASK 0xFL
#define BS_LEFTTEXT 0x20L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0
#define BST_CHECKED 0x1
#define BST_PUSHED 0x4
#define BST_FOCUS 0x8
#define BN_CLICKED 0

#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_SIMPLE 0xBL
#define SS_LEFTNOWORDWRAP 0xCL
#define SS_TYPEMASK 0x1FL
#define SS_NOPREFIX 0x80L
#define SS_NOTIFY 0x100L

#define CBS_SIMPLE 0x1L
#define CBS_DROPDOWN 0x2L
#define CBS_DROPDOWNLIST 0x3L
#define CBS_AUTOHSCROLL 0x40L
#define CBS_SORT 0x100L
#define CBS_HASSTRINGS 0x200L
#define CBS_NOINTEGRALHEIGHT 0x400L
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

#define LBS_NOTIFY 0x1L
#define LBS_SORT 0x2L
#define LBS_NOINTEGRALHEIGHT 0x100L
#define LBS_HASSTRINGS 0x40L
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

// One-line edit controls.
#define ES_LEFT 0x0L
#define ES_AUTOHSCROLL 0x80L
#define EN_CHANGE 0x0300
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// What a control wants of the dialog's keys (WM_GETDLGCODE).
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---- dialogs -------------------------------------------------------------

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#define IDC_STATIC (-1)

namespace kl {

// One control of a dialog template, as a line of a DIALOG resource gives
// it: class ("STATIC", "BUTTON", "COMBOBOX", "LISTBOX", or an embedded
// control's class id in braces), text, id, place and size in dialog units,
// style and extended style as they are (the helpers in kl::rc add what the
// resource compiler adds).
struct DialogItem {
    std::string className;
    std::string text;
    int id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
};

// A dialog template: DIALOG x, y, cx, cy with its STYLE, EXSTYLE, CAPTION
// and FONT lines and the controls in their order (the tab and child
// order). Place and size are dialog units of the template's font; the
// size is that of the client area, the frame and caption come on top.
struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    WORD pointSize = 8;
    std::string faceName = "MS Shell Dlg";
    std::vector<DialogItem> items;
};

// The template behind CDialog(id); registering an id again replaces it.
void RegisterDialogResource(UINT id, const DialogTemplate& dialog);
const DialogTemplate* FindDialogResource(UINT id);

// The statements of a DIALOG resource, with the styles the resource
// compiler gives each (WS_CHILD | WS_VISIBLE always; style is added).
namespace rc {
DialogItem LTEXT(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem CTEXT(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem RTEXT(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem PUSHBUTTON(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem DEFPUSHBUTTON(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem AUTORADIOBUTTON(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem AUTOCHECKBOX(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem GROUPBOX(const char* text, int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem COMBOBOX(int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem LISTBOX(int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem EDITTEXT(int id, short x, short y, short cx, short cy, DWORD style = 0);
DialogItem CONTROL(const char* text, int id, const char* className, DWORD style, short x, short y, short cx,
                   short cy, DWORD exStyle = 0);
}  // namespace rc

}  // namespace kl

// Dialog units of a dialog to pixels of its client area, from the average
// character size of its font as the window system computes it: x * cx / 4
// and y * cy / 8, rounded, where cx is the mean width of the 52 letters
// A-Z a-z (rounded to the nearest) and cy the font's cell height.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The base units (cx, cy) of a font, as the window system takes them.
SIZE GetDialogBaseUnits(HFONT font);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modal: creates the dialog, owned by parent (or the application's main
    // window), disables that owner, runs until EndDialog, enables the owner
    // again, destroys the dialog and returns EndDialog's value; -1 when the
    // template is missing or the creation fails, or WM_QUIT came (it is
    // posted again for the outer loop).
    virtual INT_PTR DoModal();
    using CWnd::Create;
    // Modeless: creates the dialog and returns after WM_INITDIALOG; it
    // shows when the template has WS_VISIBLE. Its keys are handled through
    // the message loop's PreTranslateMessage.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Ends a modal dialog's loop with the result; hides a modeless one.
    void EndDialog(int result);

    // WM_INITDIALOG: true to put the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    // Enter (the default button, IDOK) and Esc (IDCANCEL, unless its
    // button is disabled) come here through the command entries; both end
    // the dialog.
    virtual void OnOK();
    virtual void OnCancel();

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* control);
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT rect) const;

    // The dialog's keys: Tab, arrows in groups, Enter, Esc.
    BOOL PreTranslateMessage(MSG* msg) override;
    // The dialog's default processing: its face and frame, the caption's
    // close box, focus kept on a control, DM_GETDEFID.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(HWND owner, bool modal);
    HFONT font_ = nullptr;
    RECT frame_{};  // the frame and caption around the client area
    UINT defId_ = IDOK;
    HWND lastFocus_ = nullptr;
    bool modal_ = false, ended_ = false, closePushed_ = false, dragging_ = false;
    POINT dragFrom_{}, dragStart_{};  // the pointer and the window's corner when a caption drag began
    int result_ = 0;
    friend struct DialogAccess;
};
