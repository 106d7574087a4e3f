// The sound device, the effect table and the wave-file reader. See DxSound.h.
#include "DSound/DxSound.h"

#include <cstdio>
#include <cstring>

#include "ErrorLog.h"
#include "platform/ext/klext.h"

// Sets up a DirectSound device with a 3D listener, turns wave files into secondary buffers and
// plays them by slot number. InitSound has to run first, since LoadWaveFile refuses to work until
// g_pDirectSound is set. LoadEffect goes through LoadWaveFile to fill a slot, and PlayEffect
// starts whatever buffer the slot holds. ReleaseSound gives back everything held here, also what
// an InitSound that returned false had already created.
bool g_bSoundAvailable = false;
LPDIRECTSOUND g_pDirectSound = nullptr;

static LPDIRECTSOUNDBUFFER g_pPrimaryBuffer = nullptr;
static LPDIRECTSOUND3DLISTENER g_pListener = nullptr;
// The two tables run in parallel: entry i of the second is the 3D interface of the buffer in entry
// i of the first, and both are null for an empty slot.
static LPDIRECTSOUNDBUFFER g_pEffects[MAX_EFFECTS];
static LPDIRECTSOUND3DBUFFER g_pEffects3D[MAX_EFFECTS];

// The canonical wave header: the fields are taken at these offsets, whatever
// chunks the file really holds.
#define WAVE_HEADER_SIZE 44
#define WAVE_CHANNELS 22
#define WAVE_RATE 24
#define WAVE_BLOCK_ALIGN 32
#define WAVE_BITS 34
#define WAVE_DATA_SIZE 40

static WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The bytes are joined low byte first, so 44 AC 00 00 reads as 44100. Each is widened before the
// shift, because a top byte of 80 hex or more would not fit a signed int.
static DWORD ReadDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

static void ReleaseBuffer(LPDIRECTSOUNDBUFFER* ppBuffer, LPDIRECTSOUND3DBUFFER* pp3DBuffer) {
    if (*pp3DBuffer) {
        (*pp3DBuffer)->Release();
        *pp3DBuffer = nullptr;
    }
    if (*ppBuffer) {
        (*ppBuffer)->Release();
        *ppBuffer = nullptr;
    }
}

// ReadFile also succeeds at the end of the file with fewer bytes than asked, so the count is
// compared too.
static bool ReadAll(HANDLE hFile, void* pDest, DWORD dwBytes) {
    DWORD dwRead = 0;
    return ReadFile(hFile, pDest, dwBytes, &dwRead, nullptr) && dwRead == dwBytes;
}

// Seeks past the header and copies the samples into the locked buffer.
static bool FillBuffer(HANDLE hFile, LPDIRECTSOUNDBUFFER pBuffer, DWORD dwBytes) {
    if (SetFilePointer(hFile, WAVE_HEADER_SIZE, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD dwPart1 = 0, dwPart2 = 0;
    HRESULT hr = pBuffer->Lock(0, dwBytes, &pPart1, &dwPart1, &pPart2, &dwPart2, DSBLOCK_FROMWRITECURSOR);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    // Lock hands out a second part only when the region wraps round the end of the buffer. It
    // takes the samples that follow those of the first part, so the reads must stay in this order.
    bool bOk = ReadAll(hFile, pPart1, dwPart1) && (!pPart2 || ReadAll(hFile, pPart2, dwPart2));
    // Unlocked even after a failed read, as the lock is held either way.
    pBuffer->Unlock(pPart1, dwPart1, pPart2, dwPart2);
    return bOk;
}

bool LoadWaveFile(const char* pszPath, LPDIRECTSOUNDBUFFER* ppBuffer, LPDIRECTSOUND3DBUFFER* pp3DBuffer) {
    *ppBuffer = nullptr;
    *pp3DBuffer = nullptr;
    if (!g_pDirectSound) return false;
    HANDLE hFile = CreateFile(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;

    BYTE header[WAVE_HEADER_SIZE];
    if (!ReadAll(hFile, header, WAVE_HEADER_SIZE)) {
        CloseHandle(hFile);
        return false;
    }
    DWORD dwDataSize = ReadDword(header + WAVE_DATA_SIZE);
    // A file cut short (or a header that claims more than the file holds)
    // plays the whole samples it has, and the log says so once; the buffer
    // never grows past the file, whatever the header claims. Only a file
    // without one whole sample is refused.
    DWORD dwFileSize = GetFileSize(hFile, nullptr);
    if (dwFileSize == INVALID_FILE_SIZE) {
        CloseHandle(hFile);
        return false;
    }
    // Cannot wrap below zero: the header read above proved that the file has at least 44 bytes.
    DWORD dwHeld = dwFileSize - WAVE_HEADER_SIZE;
    if (dwHeld < dwDataSize) {
        WORD wAlign = ReadWord(header + WAVE_BLOCK_ALIGN);
        // Drops a trailing partial sample block. A file of 1047 bytes holds 1003 after the header;
        // with a block of 4 that becomes 1000. A block size of zero skips the step, which would
        // otherwise divide by zero.
        if (wAlign > 0) dwHeld -= dwHeld % wAlign;
        if (dwHeld == 0) {
            CloseHandle(hFile);
            return false;
        }
        char szText[MAX_PATH + 128];
        std::snprintf(szText, sizeof szText, "%s is cut short: it holds %lu of the %lu bytes of samples its header "
                      "states, and plays what it holds.", pszPath, static_cast<unsigned long>(dwHeld),
                      static_cast<unsigned long>(dwDataSize));
        REPORT_TEXT(szText);
        dwDataSize = dwHeld;
    }

    WAVEFORMATEX wfx;
    std::memset(&wfx, 0, sizeof wfx);
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = ReadWord(header + WAVE_CHANNELS) > 1 ? 2 : 1;
    wfx.nSamplesPerSec = ReadDword(header + WAVE_RATE);
    wfx.nBlockAlign = ReadWord(header + WAVE_BLOCK_ALIGN);
    wfx.wBitsPerSample = ReadWord(header + WAVE_BITS);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;

    DSBUFFERDESC dsbd;
    std::memset(&dsbd, 0, sizeof dsbd);
    dsbd.dwSize = sizeof dsbd;
    // The 3D flag is what lets the query for the 3D interface below succeed, and LoadEffect needs
    // the frequency flag for SetFrequency.
    dsbd.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
    dsbd.dwBufferBytes = dwDataSize;
    dsbd.lpwfxFormat = &wfx;

    HRESULT hr = g_pDirectSound->CreateSoundBuffer(&dsbd, ppBuffer, nullptr);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        *ppBuffer = nullptr;
        CloseHandle(hFile);
        return false;
    }
    hr = (*ppBuffer)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(pp3DBuffer));
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        ReleaseBuffer(ppBuffer, pp3DBuffer);
        CloseHandle(hFile);
        return false;
    }
    KlSetBufferName(*ppBuffer, pszPath);

    bool bFilled = FillBuffer(hFile, *ppBuffer, dwDataSize);
    CloseHandle(hFile);
    if (!bFilled) ReleaseBuffer(ppBuffer, pp3DBuffer);
    return bFilled;
}

// The slot's old sound is released first, so a file that fails to load leaves the slot empty
// rather than with its former effect.
bool LoadEffect(const char* pszFile, int nSlot) {
    if (nSlot < 0 || nSlot >= MAX_EFFECTS) return false;
    ReleaseBuffer(&g_pEffects[nSlot], &g_pEffects3D[nSlot]);
    // The result can be ignored, because a failed load leaves the slot's pointer null and the next
    // line tests that.
    LoadWaveFile(pszFile, &g_pEffects[nSlot], &g_pEffects3D[nSlot]);
    if (!g_pEffects[nSlot]) return false;
    HRESULT hr = g_pEffects[nSlot]->SetFrequency(DSBFREQUENCY_ORIGINAL);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    return true;
}

// Without a device this reports success, so callers need no special case for silence; an empty or
// out-of-range slot is a failure only when sound is available.
bool PlayEffect(int nSlot) {
    if (!g_bSoundAvailable) return true;
    if (nSlot < 0 || nSlot >= MAX_EFFECTS || !g_pEffects[nSlot]) return false;
    HRESULT hr = g_pEffects[nSlot]->Play(0, 0, 0);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    return true;
}

bool InitSound(HWND hWnd) {
    // Clears the pointers without releasing them, so a repeated InitSound must come after
    // ReleaseSound.
    for (int i = 0; i < MAX_EFFECTS; i++) {
        g_pEffects[i] = nullptr;
        g_pEffects3D[i] = nullptr;
    }
    HRESULT hr = DirectSoundCreate(nullptr, &g_pDirectSound, nullptr);
    g_bSoundAvailable = SUCCEEDED(hr);
    if (!g_bSoundAvailable) {
        // The visit runs silent; the log says why once.
        g_pDirectSound = nullptr;
        REPORT_ERROR(hr);
        return true;
    }

    hr = g_pDirectSound->SetCooperativeLevel(hWnd, DSSCL_NORMAL);
    if (FAILED(hr)) REPORT_ERROR(hr);

    DSBUFFERDESC dsbd;
    std::memset(&dsbd, 0, sizeof dsbd);
    dsbd.dwSize = sizeof dsbd;
    // A primary buffer is described without size or format, which must stay zero here. The 3D flag
    // is required for obtaining the listener.
    dsbd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDirectSound->CreateSoundBuffer(&dsbd, &g_pPrimaryBuffer, nullptr);
    if (FAILED(hr)) {
        ShowError("Not able to create Direct 3D Sound Buffer\n");
        return false;
    }
    hr = g_pPrimaryBuffer->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pListener));
    if (FAILED(hr)) {
        ShowError("Not able to create Direct 3D Sound Listener object\n");
        return false;
    }
    // Distance attenuation is cut to a hundredth of the normal rate. This and the orientation,
    // facing along negative x with y up, are deferred and take effect together at the commit.
    g_pListener->SetRolloffFactor(0.01f, DS3D_DEFERRED);
    g_pListener->SetOrientation(-1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, DS3D_DEFERRED);
    g_pListener->CommitDeferredSettings();

    if (!LoadEffect("BLOCK2.WAV", EFFECT_BLOCK)) {
        ShowError("Couldn't load BLOCK.WAV!\n");
        return false;
    }
    if (!LoadEffect("STRIKE.WAV", EFFECT_STRIKE)) {
        ShowError("Couldn't load STRIKE.WAV!\n");
        return false;
    }
    return true;
}

// Buffers and listener go before the device that made them. Every pointer is nulled, so a second
// call does nothing.
bool ReleaseSound() {
    for (int i = 0; i < MAX_EFFECTS; i++) ReleaseBuffer(&g_pEffects[i], &g_pEffects3D[i]);
    if (g_pListener) {
        g_pListener->Release();
        g_pListener = nullptr;
    }
    if (g_pPrimaryBuffer) {
        g_pPrimaryBuffer->Release();
        g_pPrimaryBuffer = nullptr;
    }
    if (g_pDirectSound) {
        g_pDirectSound->Release();
        g_pDirectSound = nullptr;
    }
    g_bSoundAvailable = false;
    return true;
}
