// The narration manager: the spoken waves of the narration zones, up to
// five at once, each fading in from -10 dB to full over a second when its
// zone is entered and fading out by 10 dB a second when it is left, removed
// three seconds after the fade-out began. Entries are keyed by the wave's
// file name (in the folder "Gt"); the one instance is g_waveInfo.
#pragma once

#include "platform/dsound/dsound.h"

#define MAX_NARRATIONS 5

class CWaveInfo {
public:
    enum { STATE_STEADY = 0, STATE_FADING_IN = 1, STATE_FADING_OUT = 2 };

    CWaveInfo();
    ~CWaveInfo();

    // Starts the narration, or brings a present one back towards full
    // volume without restarting it. False without sound, when the file
    // cannot be loaded, or when five narrations are already held.
    bool Play(const char* pszName);
    // Starts the fade-out of a present narration; false when absent.
    bool FadeOut(const char* pszName);
    // Advances every fade; called once per pass of the main loop.
    void Update();
    // Releases entry i and moves the later entries down.
    void Remove(int i);

    int GetCount() const { return m_nCount; }
    const char* GetName(int i) const { return m_pszNames[i]; }
    int GetState(int i) const { return m_byState[i]; }

private:
    int Find(const char* pszName) const;

    int m_nCount;
    LPDIRECTSOUNDBUFFER m_pBuffers[MAX_NARRATIONS];
    LPDIRECTSOUND3DBUFFER m_p3DBuffers[MAX_NARRATIONS];
    char* m_pszNames[MAX_NARRATIONS];
    LONG m_lVolumeBase[MAX_NARRATIONS];
    DWORD m_dwStartTick[MAX_NARRATIONS];
    BYTE m_byState[MAX_NARRATIONS];
};

extern CWaveInfo g_waveInfo;
