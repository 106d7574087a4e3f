// The sound device of the walkthrough: the DirectSound object, the primary
// buffer with its 3D listener, the table of effects (slot 0 "BLOCK2.WAV",
// slot 1 "STRIKE.WAV", played by the stagger of the position validation),
// and the reading of wave files into sound buffers, shared with the
// narration manager (CWaveInfo).
//
// Sound is optional: without a device everything here does nothing and
// succeeds, and g_bSoundAvailable stays false.
#pragma once

#include "platform/dsound/dsound.h"
#include "platform/win/win.h"

#define MAX_EFFECTS 10
#define EFFECT_BLOCK 0
#define EFFECT_STRIKE 1

extern bool g_bSoundAvailable;
extern LPDIRECTSOUND g_pDirectSound;

// Called by the display set-up. False only when the device is there but the
// primary buffer, its listener or an effect file cannot be had (a message
// box has then said which).
bool InitSound(HWND hWnd);
bool ReleaseSound();

// Makes a secondary buffer (3D, frequency and volume control) from a wave
// file of the canonical 44-byte layout and fills it with the file's samples.
// On any failure the out-pointers stay null and nothing is kept.
bool LoadWaveFile(const char* pszPath, LPDIRECTSOUNDBUFFER* ppBuffer, LPDIRECTSOUND3DBUFFER* pp3DBuffer);

bool LoadEffect(const char* pszFile, int nSlot);
// Plays the slot once from its current position.
bool PlayEffect(int nSlot);
