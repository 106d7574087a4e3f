// The narration manager and its one instance. See CWaveInfo.h.
#include "WavInfo/CWaveInfo.h"

#include <cstdio>
#include <cstring>

#include "DSound/DxSound.h"
#include "ErrorLog.h"
#include "platform/win/win.h"

// Keeps the narrations in parallel arrays packed from index 0, where m_nCount separates live
// entries from empty slots. Play looks a name up and either turns its entry back to fading in or
// loads a wave into the first free slot. FadeOut only marks the entry and its start time. Volumes
// then move only in Update, which derives them from elapsed ticks and hands finished fade-outs to
// Remove.
CWaveInfo g_waveInfo;

// Fades move by 10 dB a second: one hundredth of a decibel a millisecond.
#define FADE_IN_START (-1000)
#define FADE_OUT_TIME 3000

CWaveInfo::CWaveInfo() : m_nCount(0) {
    for (int i = 0; i < MAX_NARRATIONS; i++) {
        m_pBuffers[i] = nullptr;
        m_p3DBuffers[i] = nullptr;
        m_pszNames[i] = nullptr;
        m_lVolumeBase[i] = 0;
        m_dwStartTick[i] = 0;
        m_byState[i] = STATE_STEADY;
    }
}

CWaveInfo::~CWaveInfo() {
    while (m_nCount > 0) Remove(m_nCount - 1);
}

// The comparison is exact and case-sensitive, so the same file spelled in another case counts as a
// different narration.
int CWaveInfo::Find(const char* pszName) const {
    for (int i = 0; i < m_nCount; i++)
        if (std::strcmp(m_pszNames[i], pszName) == 0) return i;
    return -1;
}

bool CWaveInfo::Play(const char* pszName) {
    if (!g_bSoundAvailable || !pszName) return false;

    int i = Find(pszName);
    if (i >= 0) {
        // Not restarted, and the fade keeps its start: the volume jumps to
        // where the fade-in would stand by now, in practice full.
        LONG lVolume = 0;
        HRESULT hr = m_pBuffers[i]->GetVolume(&lVolume);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        // With a fade-out 800 ms old the volume reads about -800; Update adds the 800 ms elapsed
        // and arrives at about 0.
        m_lVolumeBase[i] = lVolume;
        m_byState[i] = STATE_FADING_IN;
        return true;
    }

    // The table is full: the new narration is refused and nothing held is
    // disturbed.
    if (m_nCount >= MAX_NARRATIONS) return false;

    char szPath[MAX_PATH];
    std::snprintf(szPath, sizeof szPath, "Gt\\%s", pszName);
    // The slot at m_nCount stays invisible to Find and Update until the count is raised at the
    // end, so a failure before that needs no shifting.
    i = m_nCount;
    if (!LoadWaveFile(szPath, &m_pBuffers[i], &m_p3DBuffers[i])) return false;

    size_t nLen = std::strlen(pszName);
    m_pszNames[i] = new char[nLen + 1];
    std::memcpy(m_pszNames[i], pszName, nLen + 1);
    m_lVolumeBase[i] = FADE_IN_START;
    // Set before playback begins, so that the wave is not heard at full volume first.
    HRESULT hr = m_pBuffers[i]->SetVolume(FADE_IN_START);
    if (SUCCEEDED(hr)) {
        m_byState[i] = STATE_FADING_IN;
        m_dwStartTick[i] = GetTickCount();
        // Plays once without looping. A wave that ends by itself still holds its entry until it is
        // removed.
        hr = m_pBuffers[i]->Play(0, 0, 0);
    }
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        delete[] m_pszNames[i];
        m_pszNames[i] = nullptr;
        m_p3DBuffers[i]->Release();
        m_p3DBuffers[i] = nullptr;
        m_pBuffers[i]->Release();
        m_pBuffers[i] = nullptr;
        return false;
    }
    m_nCount++;
    return true;
}

bool CWaveInfo::FadeOut(const char* pszName) {
    if (!pszName) return false;
    int i = Find(pszName);
    if (i < 0) return false;
    m_byState[i] = STATE_FADING_OUT;
    m_dwStartTick[i] = GetTickCount();
    return true;
}

void CWaveInfo::Update() {
    DWORD dwNow = GetTickCount();
    for (int i = 0; i < m_nCount; i++) {
        LONG lVolume;
        if (m_byState[i] == STATE_FADING_IN) {
            // The unsigned difference stays right when the tick counter wraps. From -1000, 400 ms
            // gives -600.
            long long llVolume = m_lVolumeBase[i] + static_cast<long long>(dwNow - m_dwStartTick[i]);
            if (llVolume > 0) {
                llVolume = 0;
                m_byState[i] = STATE_STEADY;
            }
            lVolume = static_cast<LONG>(llVolume);
        } else if (m_byState[i] == STATE_FADING_OUT) {
            DWORD dwElapsed = dwNow - m_dwStartTick[i];
            if (dwElapsed >= FADE_OUT_TIME) {
                // The entry moved into place i waits for the next pass.
                Remove(i);
                continue;
            }
            // Counted down from full volume: 1500 ms gives -1500, which is -15 dB.
            lVolume = -static_cast<LONG>(dwElapsed);
        } else {
            continue;
        }
        HRESULT hr = m_pBuffers[i]->SetVolume(lVolume);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return;
        }
    }
}

void CWaveInfo::Remove(int i) {
    if (i < 0 || i >= m_nCount) return;
    delete[] m_pszNames[i];
    if (m_p3DBuffers[i]) m_p3DBuffers[i]->Release();
    if (m_pBuffers[i]) m_pBuffers[i]->Release();
    // All six arrays must shift together, since one index describes one narration.
    for (int j = i; j + 1 < m_nCount; j++) {
        m_pszNames[j] = m_pszNames[j + 1];
        m_pBuffers[j] = m_pBuffers[j + 1];
        m_p3DBuffers[j] = m_p3DBuffers[j + 1];
        m_lVolumeBase[j] = m_lVolumeBase[j + 1];
        m_dwStartTick[j] = m_dwStartTick[j + 1];
        m_byState[j] = m_byState[j + 1];
    }
    m_nCount--;
    // The last slot still holds copies of pointers that moved down, so they are cleared without
    // being released.
    m_pszNames[m_nCount] = nullptr;
    m_pBuffers[m_nCount] = nullptr;
    m_p3DBuffers[m_nCount] = nullptr;
}
