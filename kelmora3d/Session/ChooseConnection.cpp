// "Choose A Connection": the visitor picks the service provider, then hosts
// a new session or joins one of those found, which are listed again every
// half second.
#include <cstring>
#include <vector>

#include "Session/Messages.h"
#include "Session/Session.h"
#include "platform/mfc/mfc.h"

namespace {

enum {
    IDD_CONNECT = 103,
    IDC_PROVIDERS = 1003,
    IDC_SESSIONS = 1004,
    IDC_HOST = 1005,
    IDC_JOIN = 1006,
    REFRESH_TIMER = 1,
    REFRESH_MS = 500,
};

// Stored with item data 0, which is how OnProviderChanged tells it from a real provider.
const char kPlaceholder[] = "<Select a service provider>";

// Builds the dialog in code and registers it under IDD_CONNECT, so it must run before DoModal
// looks the template up. Both lists sort themselves, so an item's index can change as others are
// added.
void RegisterConnectTemplate() {
    using namespace kl::rc;
    kl::DialogTemplate t;
    t.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 181;
    t.cy = 119;
    t.caption = "Choose A Connection";
    t.pointSize = 8;
    t.faceName = "MS Shell Dlg";
    t.items = {
        COMBOBOX(IDC_PROVIDERS, 7, 7, 167, 85, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        LISTBOX(IDC_SESSIONS, 7, 27, 167, 63, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
        PUSHBUTTON("Host", IDC_HOST, 37, 98, 50, 14),
        PUSHBUTTON("Join", IDC_JOIN, 96, 98, 50, 14),
    };
    kl::RegisterDialogResource(IDD_CONNECT, t);
}

class CConnectDialog : public CDialog {
public:
    // The dialog borrows info and fills it in. It must outlive the dialog.
    explicit CConnectDialog(SessionInfo* info) : CDialog(IDD_CONNECT), m_info(info) {}

    BOOL OnInitDialog() override;
    // The dialog has no OK button: Enter chooses nothing.
    void OnOK() override {}
    void OnCancel() override;

protected:
    afx_msg void OnProviderChanged();
    afx_msg void OnHost();
    afx_msg void OnJoin();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // Both enumeration callbacks are static and get the dialog back through context.
    static BOOL EnumConnection(LPCGUID, LPVOID connection, DWORD size, LPCDPNAME name, DWORD, LPVOID context);
    static BOOL EnumSession(LPCDPSESSIONDESC2 desc, LPDWORD, DWORD flags, LPVOID context);
    void ListSessions();
    void ClearSessions();
    void DropDirectPlay();
    void Enable(int id, bool enable) { GetDlgItem(id)->EnableWindow(enable ? TRUE : FALSE); }

    SessionInfo* m_info;
    // Owned by the dialog until OnHost or OnJoin hands it to m_info. It is null while no provider
    // is usable.
    IDirectPlay3A* m_pDirectPlay = nullptr;
    // True while the refresh timer runs, so that it is killed just once.
    bool m_bTimer = false;
};

BEGIN_MESSAGE_MAP(CConnectDialog, CDialog)
ON_CBN_SELCHANGE(IDC_PROVIDERS, OnProviderChanged)
ON_BN_CLICKED(IDC_HOST, OnHost)
ON_BN_CLICKED(IDC_JOIN, OnJoin)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CConnectDialog::EnumConnection(LPCGUID, LPVOID connection, DWORD size, LPCDPNAME name, DWORD,
                                    LPVOID context) {
    auto* self = static_cast<CConnectDialog*>(context);
    int item = int(self->SendDlgItemMessage(IDC_PROVIDERS, CB_ADDSTRING, 0, LPARAM(name->lpszShortNameA)));
    if (item < 0) return TRUE;
    // The connection data is needed again when the provider is picked, long after this callback
    // returns, so the item keeps a heap copy. OnDestroy deletes it.
    auto* copy = new std::vector<BYTE>(static_cast<BYTE*>(connection), static_cast<BYTE*>(connection) + size);
    self->SendDlgItemMessage(IDC_PROVIDERS, CB_SETITEMDATA, WPARAM(item), LPARAM(copy));
    return TRUE;
}

BOOL CConnectDialog::EnumSession(LPCDPSESSIONDESC2 desc, LPDWORD, DWORD flags, LPVOID context) {
    // The time-out call carries no session description, so this test comes before desc is read.
    // Returning FALSE ends the enumeration.
    if (flags & DPESC_TIMEDOUT) return FALSE;
    auto* self = static_cast<CConnectDialog*>(context);
    int item = int(self->SendDlgItemMessage(IDC_SESSIONS, LB_ADDSTRING, 0, LPARAM(desc->lpszSessionNameA)));
    if (item < 0) return TRUE;
    // The list item owns this GUID. ClearSessions deletes it.
    self->SendDlgItemMessage(IDC_SESSIONS, LB_SETITEMDATA, WPARAM(item), LPARAM(new GUID(desc->guidInstance)));
    return TRUE;
}

BOOL CConnectDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // This first object serves to list the providers. Choosing one replaces it with a new object
    // bound to that provider.
    HRESULT hr = CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay3A,
                                  reinterpret_cast<void**>(&m_pDirectPlay));
    if (FAILED(hr)) {
        MessageBox(nullptr, "This application requires DirectX 5 or later.", nullptr, MB_OK);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    int placeholder = int(SendDlgItemMessage(IDC_PROVIDERS, CB_ADDSTRING, 0, LPARAM(kPlaceholder)));
    SendDlgItemMessage(IDC_PROVIDERS, CB_SETITEMDATA, WPARAM(placeholder), 0);
    // The callback adds the providers before this call returns, so the list is complete when the
    // placeholder is selected below.
    m_pDirectPlay->EnumConnections(&KELMORA_APP_GUID, EnumConnection, this, 0);
    // Sorting may have moved the placeholder: select it by its text.
    SendDlgItemMessage(IDC_PROVIDERS, CB_SELECTSTRING, WPARAM(-1), LPARAM(kPlaceholder));
    Enable(IDC_HOST, false);
    Enable(IDC_JOIN, false);
    return TRUE;
}

// Returns the dialog to the state with no provider chosen. The timer goes first, so no refresh is
// started on a released interface. The provider list and its connection data stay.
void CConnectDialog::DropDirectPlay() {
    if (m_bTimer) {
        KillTimer(REFRESH_TIMER);
        m_bTimer = false;
    }
    if (m_pDirectPlay) {
        m_pDirectPlay->Release();
        m_pDirectPlay = nullptr;
    }
    ClearSessions();
    Enable(IDC_JOIN, false);
}

void CConnectDialog::ClearSessions() {
    int n = int(SendDlgItemMessage(IDC_SESSIONS, LB_GETCOUNT));
    // Resetting the list does not free what the item data points to, so the GUIDs are deleted
    // before LB_RESETCONTENT drops the pointers.
    for (int i = 0; i < n; ++i) delete reinterpret_cast<GUID*>(SendDlgItemMessage(IDC_SESSIONS, LB_GETITEMDATA, i));
    SendDlgItemMessage(IDC_SESSIONS, LB_RESETCONTENT);
}

void CConnectDialog::OnProviderChanged() {
    // The old provider's interface, timer and sessions go before the new selection is read, so a
    // failure below leaves nothing of the old provider in use.
    DropDirectPlay();
    int item = int(SendDlgItemMessage(IDC_PROVIDERS, CB_GETCURSEL));
    auto* connection =
        item < 0 ? nullptr
                 : reinterpret_cast<std::vector<BYTE>*>(SendDlgItemMessage(IDC_PROVIDERS, CB_GETITEMDATA, item));
    // Null means either no selection or the placeholder. Join is already disabled by
    // DropDirectPlay.
    if (!connection) {
        Enable(IDC_HOST, false);
        return;
    }
    HRESULT hr = CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay3A,
                                  reinterpret_cast<void**>(&m_pDirectPlay));
    // hr carries the first failure of the two calls. The object may therefore exist or not in the
    // failure branch, which is why the release there tests the pointer.
    if (SUCCEEDED(hr)) hr = m_pDirectPlay->InitializeConnection(connection->data(), 0);
    if (FAILED(hr)) {
        // A visitor who cancels the provider's own dialog gets no error message.
        if (hr != DPERR_USERCANCEL) ShowSessionError("Could not select service provider because of error 0x%08X", hr);
        if (m_pDirectPlay) {
            m_pDirectPlay->Release();
            m_pDirectPlay = nullptr;
        }
        Enable(IDC_HOST, false);
        return;
    }
    Enable(IDC_HOST, true);
    // Lists at once instead of waiting 500 ms for the first timer tick.
    ListSessions();
    SetTimer(REFRESH_TIMER, REFRESH_MS, nullptr);
    m_bTimer = true;
}

void CConnectDialog::ListSessions() {
    if (!m_pDirectPlay) return;
    GUID selected = GUID_NULL;
    int current = int(SendDlgItemMessage(IDC_SESSIONS, LB_GETCURSEL));
    // The selection is remembered by GUID, because sorting and sessions coming or going change the
    // indices. It is copied here since ClearSessions frees the original.
    if (current >= 0) selected = *reinterpret_cast<GUID*>(SendDlgItemMessage(IDC_SESSIONS, LB_GETITEMDATA, current));
    ClearSessions();
    DPSESSIONDESC2 desc = {};
    desc.dwSize = kDpSessionDescSize32;
    desc.guidApplication = KELMORA_APP_GUID;
    // With the ASYNC flag the call returns the sessions known so far and searches on in the
    // background. The first listing may thus be empty, and later timer ticks pick up the answers.
    m_pDirectPlay->EnumSessions(&desc, 0, EnumSession, this, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
    int n = int(SendDlgItemMessage(IDC_SESSIONS, LB_GETCOUNT));
    // Falls back to the first session when the remembered one has gone, and to -1, no selection,
    // when the list is empty.
    int select = n > 0 ? 0 : -1;
    for (int i = 0; i < n; ++i)
        if (*reinterpret_cast<GUID*>(SendDlgItemMessage(IDC_SESSIONS, LB_GETITEMDATA, i)) == selected) select = i;
    SendDlgItemMessage(IDC_SESSIONS, LB_SETCURSEL, WPARAM(select));
    Enable(IDC_JOIN, n > 0);
}

void CConnectDialog::OnTimer(UINT_PTR id) {
    if (id == REFRESH_TIMER) ListSessions();
}

void CConnectDialog::OnHost() {
    if (m_bTimer) {
        KillTimer(REFRESH_TIMER);
        m_bTimer = false;
    }
    char name[200];
    DWORD size = sizeof name;
    // Without a computer name the session is still hosted, under a fixed name. The player name
    // below falls back the same way.
    if (!GetComputerName(name, &size)) lstrcpyn(name, "Session", sizeof name);
    char player[200];
    size = sizeof player;
    if (!GetUserName(player, &size)) lstrcpyn(player, "unknown", sizeof player);

    DPSESSIONDESC2 desc = {};
    desc.dwSize = kDpSessionDescSize32;
    desc.dwFlags = SESSION_FLAGS;
    desc.guidApplication = KELMORA_APP_GUID;
    desc.dwMaxPlayers = SESSION_MAX_PLAYERS;
    desc.lpszSessionNameA = name;
    HRESULT hr = m_pDirectPlay->Open(&desc, DPOPEN_CREATE);
    DPNAME playerName = {sizeof(DPNAME), 0, player, nullptr};
    if (SUCCEEDED(hr)) {
        // The receive thread may take messages as soon as the player
        // exists, so the numbering comes first.
        m_info->isHost = true;
        StartVisitorTable(true);
        // DirectPlay signals playerEvent when a message arrives for this player.
        hr = m_pDirectPlay->CreatePlayer(&m_info->ownPlayer, &playerName, m_info->playerEvent, nullptr, 0, 0);
    }
    if (FAILED(hr)) {
        // Reached when either Open or CreatePlayer failed. The dialog keeps the interface and
        // stays open.
        m_pDirectPlay->Close();
        ShowSessionError("Could not host session because of error 0x%08X", hr);
        return;
    }
    // Ownership passes to the caller. The member must be nulled before the dialog closes, or
    // OnDestroy would release the interface now in use.
    m_info->directPlay = m_pDirectPlay;
    m_pDirectPlay = nullptr;
    EndDialog(IDOK);
}

void CConnectDialog::OnJoin() {
    if (m_bTimer) {
        KillTimer(REFRESH_TIMER);
        m_bTimer = false;
    }
    HRESULT hr = DPERR_INVALIDPARAMS;  // nothing selected
    int current = int(SendDlgItemMessage(IDC_SESSIONS, LB_GETCURSEL));
    if (m_pDirectPlay && current >= 0) {
        DPSESSIONDESC2 desc = {};
        desc.dwSize = kDpSessionDescSize32;
        // The instance GUID alone says which session to join. Names need not be unique.
        desc.guidInstance = *reinterpret_cast<GUID*>(SendDlgItemMessage(IDC_SESSIONS, LB_GETITEMDATA, current));
        hr = m_pDirectPlay->Open(&desc, DPOPEN_JOIN);
    }
    if (SUCCEEDED(hr)) {
        char player[200];
        DWORD size = sizeof player;
        if (!GetUserName(player, &size)) lstrcpyn(player, "unknown", sizeof player);
        DPNAME playerName = {sizeof(DPNAME), 0, player, nullptr};
        m_info->isHost = false;
        // As when hosting, the table is reset before CreatePlayer. A later reset could wipe the
        // count that gives this visitor its number.
        StartVisitorTable(false);
        hr = m_pDirectPlay->CreatePlayer(&m_info->ownPlayer, &playerName, m_info->playerEvent, nullptr, 0, 0);
        // Open has succeeded here, so the session is left again before the error is shown.
        if (FAILED(hr)) m_pDirectPlay->Close();
    }
    if (FAILED(hr)) {
        ShowSessionError("Could not join session because of error 0x%08X", hr);
        return;
    }
    m_info->directPlay = m_pDirectPlay;
    m_pDirectPlay = nullptr;
    EndDialog(IDOK);
}

void CConnectDialog::OnCancel() {
    DropDirectPlay();
    CDialog::OnCancel();
}

void CConnectDialog::OnDestroy() {
    // The list boxes still exist while their parent handles WM_DESTROY, so the item data can still
    // be read and freed here.
    ClearSessions();
    int n = int(SendDlgItemMessage(IDC_PROVIDERS, CB_GETCOUNT));
    // The placeholder's data is null, and deleting null does nothing.
    for (int i = 0; i < n; ++i)
        delete reinterpret_cast<std::vector<BYTE>*>(SendDlgItemMessage(IDC_PROVIDERS, CB_GETITEMDATA, i));
    SendDlgItemMessage(IDC_PROVIDERS, CB_RESETCONTENT);
    if (m_pDirectPlay) {
        m_pDirectPlay->Release();
        m_pDirectPlay = nullptr;
    }
    CDialog::OnDestroy();
}

}  // namespace

HRESULT ChooseConnection(HINSTANCE, SessionInfo* info) {
    RegisterConnectTemplate();
    CConnectDialog dialog(info);
    // Success needs both IDOK and an interface handed over. Other outcomes, a failed start of
    // DirectPlay among them, are reported as a cancel.
    return dialog.DoModal() == IDOK && info->directPlay ? DP_OK : DPERR_USERCANCEL;
}
