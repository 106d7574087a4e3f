// DirectSound as the programs use it: a device object, secondary buffers of
// in-memory PCM played once or looping at their own rate and volume, the
// primary buffer, and the 3D listener and 3D buffer interfaces.
//
// Buffers are voices of the platform's one mixer (44100 or 48000 Hz stereo
// on the sound device; a null sink that keeps the program's time when
// headless). Formats: PCM, 1 or 2 channels, 8-bit unsigned or 16-bit signed,
// 100..100000 Hz, block align = channels * bits / 8.
//
// The 3D interfaces keep what they are given (roll-off, orientation,
// positions) and position nothing: every sound is heard centred.
//
// Ownership: DirectSoundCreate and CreateSoundBuffer hand out one reference.
// A buffer keeps its device alive. Releasing a buffer's last reference stops
// its sound at once. Lock hands out pointers into the buffer's memory that
// stay valid until Unlock.
//
// Automation: the "sounds" probe lists the buffers now playing with their
// names (see KlSetBufferName in platform/ext/klext.h) and volumes.
#pragma once

#include "platform/win/com.h"
#include "platform/win/types.h"

using D3DVALUE = float;

// ---- formats and descriptions ----------------------------------------------

#define WAVE_FORMAT_PCM 1

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPDSBUFFERDESC = DSBUFFERDESC*;
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

// Buffer capabilities (DSBUFFERDESC::dwFlags).
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000

#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

#define DSBPLAY_LOOPING 0x00000001

#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004

#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 100000

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

#define DS3D_IMMEDIATE 0x00000000
#define DS3D_DEFERRED 0x00000001

// ---- result codes ------------------------------------------------------------

#define KL_DSHR(code) KL_HR(0x88780000u | (code))
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_ALLOCATED = KL_DSHR(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = KL_DSHR(30);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = KL_DSHR(50);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = KL_DSHR(70);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = KL_DSHR(100);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = KL_DSHR(120);
constexpr HRESULT DSERR_ALREADYINITIALIZED = KL_DSHR(130);
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
constexpr HRESULT DSERR_BUFFERLOST = KL_DSHR(150);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = KL_DSHR(160);
constexpr HRESULT DSERR_UNINITIALIZED = KL_DSHR(170);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_ACCESSDENIED = E_ACCESSDENIED;

// ---- interfaces ----------------------------------------------------------------

struct IDirectSoundBuffer : IUnknown {
    static constexpr GUID iid = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
    // Play and write cursors as byte offsets. The write cursor is where data
    // may safely be written: the play cursor when stopped, a little ahead of
    // it while playing.
    virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
    virtual HRESULT GetVolume(LPLONG volume) = 0;
    virtual HRESULT GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    // Locks `bytes` from `offset` (or from the write cursor, or the whole
    // buffer, by flags); a range that runs past the end comes back in two
    // parts, the second from offset 0.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
                         DWORD flags) = 0;
    // Starts from the current position; DSBPLAY_LOOPING repeats until Stop.
    // A one-shot play that reaches the end stops with its cursor back at 0.
    virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
    // DSBVOLUME_MIN (-10000, silent) .. DSBVOLUME_MAX (0, full): hundredths
    // of a decibel of attenuation.
    virtual HRESULT SetVolume(LONG volume) = 0;
    // DSBFREQUENCY_MIN..DSBFREQUENCY_MAX Hz, or DSBFREQUENCY_ORIGINAL for the
    // rate of the buffer's format.
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

struct IDirectSound : IUnknown {
    static constexpr GUID iid = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
    // A secondary buffer of dwBufferBytes in lpwfxFormat, silent, stopped at
    // 0; or, with DSBCAPS_PRIMARYBUFFER (size and format 0), the primary
    // buffer, which stands for the output and plays nothing of its own.
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};
using LPDIRECTSOUND = IDirectSound*;

// Listener of the primary buffer. Values are kept; nothing is positioned.
struct IDirectSound3DListener : IUnknown {
    static constexpr GUID iid = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
    virtual HRESULT GetRolloffFactor(D3DVALUE* factor) = 0;
    virtual HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                   D3DVALUE zTop, DWORD apply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // Deferred settings (DS3D_DEFERRED) take effect here.
    virtual HRESULT CommitDeferredSettings() = 0;
};
using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener*;

// 3D side of a secondary buffer (DSBCAPS_CTRL3D). Values are kept only.
struct IDirectSound3DBuffer : IUnknown {
    static constexpr GUID iid = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
};
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;

inline constexpr IID IID_IDirectSound = IDirectSound::iid;
inline constexpr IID IID_IDirectSoundBuffer = IDirectSoundBuffer::iid;
inline constexpr IID IID_IDirectSound3DListener = IDirectSound3DListener::iid;
inline constexpr IID IID_IDirectSound3DBuffer = IDirectSound3DBuffer::iid;

// The default device when guid is null (the only one offered). Fails with
// DSERR_NODRIVER when no output device can be opened; the reason is then
// available from KlGetSoundError (platform/ext/klext.h) for the program's log.
HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* ds, IUnknown* outer);
