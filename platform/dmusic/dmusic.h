// DirectMusic as the programs use it, through COM: a performance with its
// default port, a loader that reads standard MIDI files from a search
// folder, and segments played one after another.
//
// Classes (CoCreateInstance after CoInitialize): CLSID_DirectMusicPerformance
// answering IID_IDirectMusicPerformance2 (and IID_IDirectMusicPerformance),
// CLSID_DirectMusicLoader answering IID_IDirectMusicLoader. Segments come
// from the loader only.
//
// The default port is a General MIDI synthesiser (FluidSynth with the sound
// font /usr/share/sounds/sf2/default-GM.sf2, holding in memory only the
// instruments in use) rendering into the platform's one mixer, with a sequencer of our own: a segment queued with
// DMUS_SEGF_QUEUE starts on the sample where the one before it ends, and
// IsPlaying is true from the start of the first queued segment to the end
// of the last. AddPort fails when there is no sound device or no sound font.
//
// Ownership: a segment that is queued or playing stays alive inside the
// performance until it has played, even when the caller releases it.
// CloseDown stops all sound and lets go of the port.
//
// Automation: the "music" probe gives the file name of the segment now
// playing, or none.
#pragma once

#include "platform/win/com.h"
#include "platform/win/types.h"
#include "platform/win/win.h"

using WCHAR = wchar_t;
using MUSIC_TIME = LONG;
using REFERENCE_TIME = LONGLONG;

// ---- identifiers -------------------------------------------------------------

inline constexpr CLSID CLSID_DirectMusicPerformance = {
    0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr CLSID CLSID_DirectMusicSegment = {
    0xD2AC2882, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr CLSID CLSID_DirectMusicLoader = {
    0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

inline constexpr GUID GUID_DirectMusicAllTypes = {
    0xD2AC2893, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr GUID GUID_StandardMIDIFile = {
    0x06621075, 0xE92E, 0x11D1, {0xA8, 0xC5, 0x00, 0xC0, 0x4F, 0xA3, 0x72, 0x6E}};
inline constexpr GUID GUID_Download = {0xD2AC28A7, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr GUID GUID_Unload = {0xD2AC28A8, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

// ---- constants -----------------------------------------------------------------

#define DMUS_SEGF_REFTIME 0x40
#define DMUS_SEGF_SECONDARY 0x80
#define DMUS_SEGF_QUEUE 0x100
#define DMUS_SEGF_CONTROL 0x200
#define DMUS_SEGF_AFTERPREPARETIME 0x400
#define DMUS_SEGF_GRID 0x800
#define DMUS_SEGF_BEAT 0x1000
#define DMUS_SEGF_MEASURE 0x2000
#define DMUS_SEGF_DEFAULT 0x4000
#define DMUS_SEGF_NOINVALIDATE 0x8000

#define DMUS_SEG_ALLTRACKS 0x80000000
#define DMUS_SEG_ANYTRACK 0x80000000

#define DMUS_OBJ_OBJECT (1 << 0)
#define DMUS_OBJ_CLASS (1 << 1)
#define DMUS_OBJ_NAME (1 << 2)
#define DMUS_OBJ_CATEGORY (1 << 3)
#define DMUS_OBJ_FILENAME (1 << 4)
#define DMUS_OBJ_FULLPATH (1 << 5)
#define DMUS_OBJ_URL (1 << 6)
#define DMUS_OBJ_VERSION (1 << 7)
#define DMUS_OBJ_DATE (1 << 8)
#define DMUS_OBJ_LOADED (1 << 9)
#define DMUS_OBJ_MEMORY (1 << 10)

#define DMUS_MAX_NAME 64
#define DMUS_MAX_CATEGORY 64
#define DMUS_MAX_FILENAME MAX_PATH

struct DMUS_VERSION {
    DWORD dwVersionMS;
    DWORD dwVersionLS;
};

// Describes the object asked of the loader. dwSize is sizeof(DMUS_OBJECTDESC)
// or the published 848; the class and a file name (relative to the search
// folder, or a full path with DMUS_OBJ_FULLPATH) must be valid.
struct DMUS_OBJECTDESC {
    DWORD dwSize;
    DWORD dwValidData;
    GUID guidObject;
    GUID guidClass;
    FILETIME ftDate;
    DMUS_VERSION vVersion;
    WCHAR wszName[DMUS_MAX_NAME];
    WCHAR wszCategory[DMUS_MAX_CATEGORY];
    WCHAR wszFileName[DMUS_MAX_FILENAME];
    LONGLONG llMemLength;
    LPBYTE pbMemData;
};
using LPDMUS_OBJECTDESC = DMUS_OBJECTDESC*;

// ---- result codes ------------------------------------------------------------

#define KL_DMHR(code) KL_HR(0x88780000u | (code))
constexpr HRESULT DMUS_S_PARTIALLOAD = 0x08781091;
constexpr HRESULT DMUS_E_DRIVER_FAILED = KL_DMHR(0x1101);
constexpr HRESULT DMUS_E_NOSYNTHSINK = KL_DMHR(0x112E);
constexpr HRESULT DMUS_E_ALREADY_INITED = KL_DMHR(0x1151);
constexpr HRESULT DMUS_E_NOT_FOUND = KL_DMHR(0x1161);
constexpr HRESULT DMUS_E_NOT_INIT = KL_DMHR(0x1162);
constexpr HRESULT DMUS_E_SET_UNSUPPORTED = KL_DMHR(0x1123);
constexpr HRESULT DMUS_E_LOADER_NOCLASSID = KL_DMHR(0x1180);
constexpr HRESULT DMUS_E_LOADER_BADPATH = KL_DMHR(0x1181);
constexpr HRESULT DMUS_E_LOADER_FAILEDOPEN = KL_DMHR(0x1182);
constexpr HRESULT DMUS_E_LOADER_FORMATNOTSUPPORTED = KL_DMHR(0x1183);
constexpr HRESULT DMUS_E_LOADER_NOFILENAME = KL_DMHR(0x1186);
constexpr HRESULT DMUS_E_INVALIDFILE = KL_DMHR(0x1200);

// ---- interfaces ----------------------------------------------------------------

struct IDirectMusic;
struct IDirectSound;
struct IDirectMusicPort;
struct IDirectMusicSegmentState;

struct IDirectMusicSegment : IUnknown {
    static constexpr GUID iid = {0xF96029A2, 0x4282, 0x11D2, {0x87, 0x17, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
    // GUID_StandardMIDIFile is accepted (every segment is one here).
    // GUID_Download (param: the performance, after AddPort) reads the
    // instruments the song uses from the sound font, so that playing never
    // waits for the disk; instruments not downloaded are read when first
    // played. GUID_Unload is accepted; instruments stay until CloseDown.
    virtual HRESULT SetParam(REFGUID type, DWORD group, DWORD index, MUSIC_TIME time, void* param) = 0;
};
struct IDirectMusicSegment2 : IDirectMusicSegment {
    static constexpr GUID iid = {0xD38894D1, 0xC052, 0x11D2, {0x87, 0x2F, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
};

struct IDirectMusicPerformance : IUnknown {
    static constexpr GUID iid = {0x07D43D03, 0x6523, 0x11D2, {0x87, 0x1D, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
    // All three may be null (the only form offered).
    virtual HRESULT Init(IDirectMusic** music, IDirectSound* sound, HWND window) = 0;
    // Null: the default synthesiser port.
    virtual HRESULT AddPort(IDirectMusicPort* port) = 0;
    // DMUS_SEGF_QUEUE: after the last queued segment; otherwise now,
    // replacing what plays. startTime 0 means as soon as possible.
    virtual HRESULT PlaySegment(IDirectMusicSegment* segment, DWORD flags, REFERENCE_TIME startTime,
                                IDirectMusicSegmentState** state) = 0;
    // S_OK while the segment (any segment, when null) is playing or queued
    // behind one that plays; S_FALSE otherwise.
    virtual HRESULT IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState* state) = 0;
    // All nulls and zeros: everything stops at once.
    virtual HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME time,
                         DWORD flags) = 0;
    virtual HRESULT CloseDown() = 0;
};
struct IDirectMusicPerformance2 : IDirectMusicPerformance {
    static constexpr GUID iid = {0x6FC2CAE0, 0xBC78, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
};

struct IDirectMusicLoader : IUnknown {
    static constexpr GUID iid = {0x2FFAACA2, 0x5DCA, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
    // Loads the object the description names (a segment from a standard
    // MIDI file) and answers riid on it.
    virtual HRESULT GetObject(LPDMUS_OBJECTDESC desc, REFIID riid, void** object) = 0;
    // The folder file names are looked for in (Windows form). Fails with
    // DMUS_E_LOADER_BADPATH when it does not exist.
    virtual HRESULT SetSearchDirectory(REFGUID objectClass, const WCHAR* path, BOOL clear) = 0;
};

inline constexpr IID IID_IDirectMusicSegment = IDirectMusicSegment::iid;
inline constexpr IID IID_IDirectMusicSegment2 = IDirectMusicSegment2::iid;
inline constexpr IID IID_IDirectMusicPerformance = IDirectMusicPerformance::iid;
inline constexpr IID IID_IDirectMusicPerformance2 = IDirectMusicPerformance2::iid;
inline constexpr IID IID_IDirectMusicLoader = IDirectMusicLoader::iid;

namespace kl::dmusic {
// Registers the classes with COM; every program that includes this header
// runs it once before main.
int RegisterClasses();
inline const int g_classesRegistered = RegisterClasses();
}  // namespace kl::dmusic
