// CWinApp and the application's run: the one global application object,
// the command-line tail, InitInstance, the message loop and ExitInstance.
#include <cstdio>
#include <deque>
#include <string>

#include "platform/backend/startup.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_internal.h"

namespace {
// Runs a program around the one CWinApp object that registers itself while it is constructed.
// AfxWinMain fills in its command line and names, starts the backend, calls InitInstance and then
// Run, or ExitInstance when InitInstance answers FALSE, and stops the backend last. The strings
// are globals because the application object keeps bare pointers into them.
CWinApp* g_app = nullptr;
std::string g_cmdLine;
std::string g_exeName;
}  // namespace

BOOL CWinThread::InitInstance() { return FALSE; }

BOOL CWinThread::PreTranslateMessage(MSG* msg) { return kl::mfc::PreTranslateWindows(msg); }

int CWinThread::Run() {
    // As the library this stands for does: no main window, nothing to run.
    if (!m_pMainWnd) return ExitInstance();
    // A result of 0 (WM_QUIT) or below 0 (an error) ends the loop.
    while (GetMessage(&m_msgCur, nullptr, 0, 0) > 0) {
        if (DispatchThreadMessage(&m_msgCur) || PreTranslateMessage(&m_msgCur)) continue;
        TranslateMessage(&m_msgCur);
        DispatchMessage(&m_msgCur);
    }
    return ExitInstance();
}

// m_msgCur still holds the message that ended Run, so the value given to PostQuitMessage becomes
// the exit code; without a WM_QUIT it is 0.
int CWinThread::ExitInstance() { return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0; }

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {
    // The first application object built wins; a later one leaves g_app alone.
    if (!g_app) g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

HCURSOR CWinApp::LoadCursor(LPCSTR name) const { return ::LoadCursor(m_hInstance, name); }
HCURSOR CWinApp::LoadCursor(UINT id) const { return ::LoadCursor(m_hInstance, MAKEINTRESOURCE(id)); }
HCURSOR CWinApp::LoadStandardCursor(LPCSTR name) const { return ::LoadCursor(nullptr, name); }
BOOL CWinApp::Enable3dControls() { return TRUE; }

CWinApp* AfxGetApp() { return g_app; }
HINSTANCE AfxGetInstanceHandle() { return g_app && g_app->m_hInstance ? g_app->m_hInstance : GetModuleHandle(nullptr); }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
void AfxEnableControlContainer() {}

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::deque<std::string> names;  // stable addresses for the names handed out
    char name[96];
    std::snprintf(name, sizeof name, "Afx:%x:%lx:%lx:%lx", classStyle, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(cursor)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(background)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(icon)));
    // The name spells out style, cursor, brush and icon, so a repeated request finds the class
    // registered earlier and gets the same pointer back.
    for (const auto& n : names)
        if (n == name) return n.c_str();
    WNDCLASS wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = ::DefWindowProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    names.emplace_back(name);
    wc.lpszClassName = names.back().c_str();
    RegisterClass(&wc);
    return names.back().c_str();
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "The program defines no application object (a global of a class derived from CWinApp).\n");
        return 1;
    }
    g_cmdLine.clear();
    // Arguments a and b become "a b"; the program name is left out and no quotes are added around
    // arguments with spaces.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) g_cmdLine += ' ';
        g_cmdLine += argv[i];
    }
    g_exeName = argc > 0 ? argv[0] : "";
    if (size_t cut = g_exeName.find_last_of('/'); cut != std::string::npos) g_exeName = g_exeName.substr(cut + 1);
    app->m_hInstance = GetModuleHandle(nullptr);
    app->m_lpCmdLine = g_cmdLine.data();
    app->m_nCmdShow = SW_SHOWNORMAL;
    app->m_pszExeName = g_exeName.c_str();
    if (!app->m_pszAppName) app->m_pszAppName = app->m_pszExeName;

    int status = kl::backend::Start();
    if (status != 0) return status;
    kl::mfc::RegisterAddressDialog();
    int code;
    if (!app->InitInstance()) {
        // InitInstance may have made its main window before it gave up, so that window is
        // destroyed before ExitInstance runs.
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        code = app->ExitInstance();
    } else {
        code = app->Run();
    }
    kl::backend::Stop();
    std::fflush(stdout);
    return code;
}
