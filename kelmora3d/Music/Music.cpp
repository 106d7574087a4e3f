// The background music. See Music.h.
#include "Music/Music.h"

#include <cstdio>
#include <cstring>

#include "ErrorLog.h"

// The program's folder, set by the application at start-up.
extern char g_szAppDir[];

// Plays the playlist through one DirectMusic performance, with one loader that reads the files
// into a fixed array of slots. InitMusic has to succeed first: it sets the flag without which
// SetSong and MusicTick do nothing but return false. SetSong fills the slots through LoadSong,
// which uses the loader unchecked and relies on that test. MusicTick restarts the list once it has
// run out, and ShutdownMusic takes everything down in reverse order.
static bool g_bMusicAvailable = false;
static IDirectMusicPerformance2* g_pPerformance = nullptr;
static IDirectMusicLoader* g_pLoader = nullptr;
static IDirectMusicSegment2* g_pSongs[MAX_SONGS];

static void ToWide(const char* psz, WCHAR* pwsz, int nMax) {
    int i = 0;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xB5
    // becomes 0x00B5, not 0xFFB5. Text longer than nMax - 1 characters is cut, leaving room for
    // the zero.
    for (; i < nMax - 1 && psz[i]; i++) pwsz[i] = static_cast<WCHAR>(static_cast<unsigned char>(psz[i]));
    pwsz[i] = 0;
}

bool InitMusic() {
    g_bMusicAvailable = false;
    if (FAILED(CoInitialize(nullptr))) return false;

    HRESULT hr = CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance2,
                                  reinterpret_cast<void**>(&g_pPerformance));
    if (FAILED(hr)) {
        g_pPerformance = nullptr;
        return false;
    }
    hr = g_pPerformance->Init(nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = g_pPerformance->AddPort(nullptr);
    if (FAILED(hr)) {
        // No sound device or no instruments: the visit goes on without music,
        // and the log says why once.
        REPORT_ERROR(hr);
        g_pPerformance->Release();
        g_pPerformance = nullptr;
        return false;
    }

    hr = CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader,
                          reinterpret_cast<void**>(&g_pLoader));
    if (FAILED(hr)) {
        // The performance stays open here. ShutdownMusic goes by the pointers and not by the flag,
        // so it still closes it.
        g_pLoader = nullptr;
        return false;
    }
    for (int i = 0; i < MAX_SONGS; i++) g_pSongs[i] = nullptr;
    g_bMusicAvailable = true;
    return true;
}

IDirectMusicSegment2* LoadSong(const char* pszName) {
    char szDir[MAX_PATH];
    WCHAR wszDir[MAX_PATH];
    std::snprintf(szDir, sizeof szDir, "%s\\Midi", g_szAppDir);
    ToWide(szDir, wszDir, MAX_PATH);
    if (FAILED(g_pLoader->SetSearchDirectory(GUID_DirectMusicAllTypes, wszDir, FALSE))) return nullptr;

    DMUS_OBJECTDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.guidClass = CLSID_DirectMusicSegment;
    ToWide(pszName, desc.wszFileName, DMUS_MAX_FILENAME);
    // Tells the loader which fields to read. The name is not marked as a full path, so it is
    // looked up in the search directory set above.
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME;

    IDirectMusicSegment2* pSegment = nullptr;
    if (FAILED(g_pLoader->GetObject(&desc, IID_IDirectMusicSegment2, reinterpret_cast<void**>(&pSegment))))
        return nullptr;
    // Has to come before the download, so that the instruments are chosen by the rules for
    // standard MIDI files.
    pSegment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, g_pPerformance);
    pSegment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, g_pPerformance);
    return pSegment;
}

bool SetSong(const char* pszName, int nSlot) {
    if (!g_bMusicAvailable) return false;
    // A slot number out of range is ignored and still reports true, since false stands for missing
    // music alone.
    if (nSlot < 0 || nSlot >= MAX_SONGS) return true;
    if (g_pSongs[nSlot]) {
        // The instruments are unloaded while the segment still exists; releasing it first would
        // leave no object to ask.
        g_pSongs[nSlot]->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, g_pPerformance);
        g_pSongs[nSlot]->Release();
    }
    g_pSongs[nSlot] = LoadSong(pszName);
    return true;
}

bool MusicTick() {
    if (!g_bMusicAvailable) return false;
    // IsPlaying answers S_FALSE for a silent segment, which is also a success code, hence the
    // comparison with S_OK. One playing song is enough to leave the queue alone.
    for (int i = 0; i < MAX_SONGS; i++)
        if (g_pSongs[i] && g_pPerformance->IsPlaying(g_pSongs[i], nullptr) == S_OK) return true;
    // Nothing plays: the whole playlist again, each after the one before.
    for (int i = 0; i < MAX_SONGS; i++)
        if (g_pSongs[i]) g_pPerformance->PlaySegment(g_pSongs[i], DMUS_SEGF_QUEUE, 0, nullptr);
    return true;
}

bool ShutdownMusic() {
    // A null segment stops everything, so no song is still sounding when its instruments are
    // unloaded below.
    if (g_pPerformance) g_pPerformance->Stop(nullptr, nullptr, 0, 0);
    for (int i = 0; i < MAX_SONGS; i++) {
        if (!g_pSongs[i]) continue;
        g_pSongs[i]->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, g_pPerformance);
        g_pSongs[i]->Release();
        g_pSongs[i] = nullptr;
    }
    if (g_pPerformance) {
        // The unloading above needs the performance, so it is closed only after the slots are
        // empty.
        g_pPerformance->CloseDown();
        g_pPerformance->Release();
        g_pPerformance = nullptr;
    }
    if (g_pLoader) {
        g_pLoader->Release();
        g_pLoader = nullptr;
    }
    // Read before it is cleared, so the caller learns whether there was music to shut down.
    bool bWasAvailable = g_bMusicAvailable;
    g_bMusicAvailable = false;
    CoUninitialize();
    return bWasAvailable;
}
