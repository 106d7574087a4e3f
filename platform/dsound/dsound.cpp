// DirectSound on the platform mixer: the device object, primary and
// secondary buffers, the 3D interfaces that keep their values, and the
// "sounds" probe. See dsound.h for the contract.
#include "platform/dsound/dsound.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/dsound/internal.h"
#include "platform/core/runtime.h"
#include "platform/ext/klext.h"

namespace kl::dsound {
namespace {

// Implements the DirectSound objects on top of audio::PcmVoice. DirectSoundCreate acquires the
// audio output and makes a DirectSound, whose CreateSoundBuffer hands out the device's single
// PrimaryBuffer or a new SoundBuffer with its own voice attached to the mixer. A SoundBuffer
// steers that voice, in most calls after audio::Pump, while the primary buffer and the 3D
// interfaces just keep values for GetListenerValues and GetBuffer3DValues to read. Secondary
// buffers also stand in a process-wide list under g_buffersMutex, which the listener's commit and
// the "sounds" probe walk.
thread_local std::string t_createError;

// Values written with DS3D_DEFERRED wait in `pending` until committed.
template <class Values>
struct Kept {
    // Readers see current alone; pending has a meaning only while dirty is set.
    Values current, pending;
    bool dirty = false;
    template <class F>
    void Apply(DWORD apply, F&& change) {
        if (apply == DS3D_DEFERRED) {
            // The first deferred change starts from a copy of current, so the fields it does not
            // touch keep their values when pending replaces the whole set. Later ones add to the
            // same copy.
            if (!dirty) pending = current;
            change(pending);
            dirty = true;
        } else {
            change(current);
            // An immediate change goes into the waiting set as well; otherwise the next Commit
            // would undo it. With a deferred position waiting, an immediate rolloff of 2 counts at
            // once and is still 2 after the commit.
            if (dirty) change(pending);
        }
    }
    void Commit() {
        if (dirty) current = pending;
        dirty = false;
    }
};

class DirectSound;

// Both bases bring their own IUnknown, so the three IUnknown methods are overridden once here and
// forwarded to ComObject; either interface pointer then works on the same reference count.
class SoundBuffer final : public ComObject<SoundBuffer, IDirectSoundBuffer>, public IDirectSound3DBuffer {
    using Base = ComObject<SoundBuffer, IDirectSoundBuffer>;

public:
    SoundBuffer(ComPtr<IDirectSound> device, DWORD flags, const WAVEFORMATEX& fmt,
                std::shared_ptr<audio::PcmVoice> voice);
    ~SoundBuffer() override;

    // IUnknown, shared by both interfaces.
    HRESULT QueryInterface(REFIID riid, void** out) override { return Base::QueryInterface(riid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    // Gives the 3D interface to buffers created with DSBCAPS_CTRL3D and null to others. The cast
    // matters: the second base lies at another address than the object, so a bare this passed as
    // void* would be wrong. No reference is added here.
    void* ExtraInterface(REFIID riid) {
        if (riid == IDirectSound3DBuffer::iid && (flags_ & DSBCAPS_CTRL3D))
            return static_cast<IDirectSound3DBuffer*>(this);
        return nullptr;
    }

    // IDirectSoundBuffer
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override;
    HRESULT GetVolume(LPLONG volume) override;
    HRESULT GetFrequency(LPDWORD frequency) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override;

    // IDirectSound3DBuffer
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) override;
    HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) override;

    // Called by the listener's CommitDeferredSettings with g_buffersMutex held.
    void Commit3D() { values3d_.Commit(); }
    const Buffer3DValues& Values3D() const { return values3d_.current; }
    bool IsPlaying() const { return voice_->Playing(); }
    LONG Volume() const { return volume_; }
    // Read by the probe and written by KlSetBufferName, both under g_buffersMutex.
    std::string name;

private:
    ComPtr<IDirectSound> device_;  // a buffer keeps its device (and the output) open
    DWORD flags_;
    WAVEFORMATEX format_;
    // Shared because audio::Attach was given the same voice; the destructor detaches it.
    std::shared_ptr<audio::PcmVoice> voice_;
    LONG volume_ = 0;
    // Locks not yet matched by an Unlock. Several may be open at a time.
    int locks_ = 0;
    Kept<Buffer3DValues> values3d_;
};

// Listener and output settings behind one object. As in SoundBuffer, IUnknown is overridden once
// for both bases.
class PrimaryBuffer final : public ComObject<PrimaryBuffer, IDirectSoundBuffer>, public IDirectSound3DListener {
    using Base = ComObject<PrimaryBuffer, IDirectSoundBuffer>;

public:
    explicit PrimaryBuffer(DWORD flags) : flags_(flags) {}

    HRESULT QueryInterface(REFIID riid, void** out) override { return Base::QueryInterface(riid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    void* ExtraInterface(REFIID riid) {
        if (riid == IDirectSound3DListener::iid && (flags_ & DSBCAPS_CTRL3D))
            return static_cast<IDirectSound3DListener*>(this);
        return nullptr;
    }

    // The primary buffer stands for the output: it has no samples of its
    // own to lock, and it is always running.
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        if (!play && !write) return DSERR_INVALIDPARAM;
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT GetVolume(LPLONG volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        *volume = volume_;
        return DS_OK;
    }
    HRESULT GetFrequency(LPDWORD frequency) override {
        if (!frequency) return DSERR_INVALIDPARAM;
        *frequency = static_cast<DWORD>(audio::Rate());
        return DS_OK;
    }
    HRESULT GetStatus(LPDWORD status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // Refused at every cooperative level, and the output pointers are left untouched.
    HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    // Changes nothing, since the output always counts as running; it merely insists on the looping
    // flag, matching the status reported above.
    HRESULT Play(DWORD reserved1, DWORD, DWORD flags) override {
        return reserved1 == 0 && (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        volume_ = volume;  // kept; the output's level is the desktop's
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }

    // IDirectSound3DListener
    HRESULT GetRolloffFactor(D3DVALUE* factor) override {
        // Reports the value in force; a deferred factor shows up after the commit.
        if (!factor) return DSERR_INVALIDPARAM;
        *factor = values_.current.rolloff;
        return DS_OK;
    }
    HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) override {
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(factor >= 0.0f && factor <= 10.0f)) return DSERR_INVALIDPARAM;
        values_.Apply(apply, [&](ListenerValues& v) { v.rolloff = factor; });
        return DS_OK;
    }
    HRESULT SetOrientation(D3DVALUE xf, D3DVALUE yf, D3DVALUE zf, D3DVALUE xt, D3DVALUE yt, D3DVALUE zt,
                           DWORD apply) override {
        values_.Apply(apply, [&](ListenerValues& v) {
            v.front = {xf, yf, zf};
            v.top = {xt, yt, zt};
        });
        return DS_OK;
    }
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        values_.Apply(apply, [&](ListenerValues& v) { v.position = {x, y, z}; });
        return DS_OK;
    }
    HRESULT CommitDeferredSettings() override;

    const ListenerValues& Values() const { return values_.current; }

private:
    DWORD flags_;
    LONG volume_ = 0;
    Kept<ListenerValues> values_;
};

class DirectSound final : public ComObject<DirectSound, IDirectSound> {
public:
    DirectSound() = default;
    // Drops the device's own reference to the primary buffer; a caller who still holds one keeps
    // the object alive. audio::Release matches the Acquire in DirectSoundCreate. As each secondary
    // buffer holds its device, this does not run while one exists.
    ~DirectSound() override {
        if (primary_) primary_->Release();
        audio::Release();
    }
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) override;
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        // The DSSCL levels are consecutive numbers, so two comparisons cover them.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

private:
    DWORD level_ = 0;
    PrimaryBuffer* primary_ = nullptr;  // one reference held here, handed out again on request
};

// Every secondary buffer, in creation order, for the probe and for
// committing deferred 3D settings.
std::mutex g_buffersMutex;
// The vector is never destroyed, so a buffer released during process exit can still take itself
// off the list. It holds plain pointers without references; constructor and destructor keep it
// true. Hold g_buffersMutex while using it.
std::vector<SoundBuffer*>& Buffers() {
    static auto* v = new std::vector<SoundBuffer*>;
    return *v;
}

// Runs on each DirectSoundCreate, but registers the probe a single time however many devices or
// threads ask.
void RegisterProbeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { kl::RegisterProbe("sounds", [] { return SoundsProbe(); }); });
}

// ---- SoundBuffer -----------------------------------------------------------

SoundBuffer::SoundBuffer(ComPtr<IDirectSound> device, DWORD flags, const WAVEFORMATEX& fmt,
                         std::shared_ptr<audio::PcmVoice> voice)
    : device_(std::move(device)), flags_(flags), format_(fmt), voice_(std::move(voice)) {
    std::lock_guard lock(g_buffersMutex);
    Buffers().push_back(this);
}

SoundBuffer::~SoundBuffer() {
    {
        // Off the list before the voice is stopped, so a later probe or commit does not find a
        // buffer being taken apart. The inner block gives the mutex back before audio::Pump;
        // nothing in this file pumps while holding it.
        std::lock_guard lock(g_buffersMutex);
        auto& v = Buffers();
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    audio::Pump();
    voice_->Stop();
    // Ends the mixer's use of the voice while device_ still holds the output open; device_ is the
    // first member and so is released after the others.
    audio::Detach(voice_);
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
    if (!play && !write) return DSERR_INVALIDPARAM;
    audio::Pump();
    DWORD p = voice_->Position();
    if (play) *play = p;
    if (write) {
        // A stopped buffer reports the same place for both cursors.
        DWORD w = p;
        if (voice_->Playing()) {
            // About 10 ms ahead of the play cursor, in whole blocks.
            DWORD ahead = std::max<DWORD>(1, voice_->CurrentRate() / 100) * voice_->blockAlign();
            // The sum is taken in 64 bits and wraps at the buffer's end. At 22050 Hz with 4-byte
            // blocks, ahead is 220 * 4 = 880, so in a buffer of 44100 bytes a play cursor at 43900
            // gives a write cursor at 680.
            w = static_cast<DWORD>((static_cast<uint64_t>(p) + ahead) % voice_->size());
        }
        *write = w;
    }
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    // Volume and frequency can be read only if the buffer was created with the matching control
    // flag, the same rule as for setting them.
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    *volume = volume_;
    return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(LPDWORD frequency) {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    *frequency = voice_->CurrentRate();
    return DS_OK;
}

HRESULT SoundBuffer::GetStatus(LPDWORD status) {
    if (!status) return DSERR_INVALIDPARAM;
    audio::Pump();
    DWORD s = 0;
    if (voice_->Playing()) s |= DSBSTATUS_PLAYING;
    if (voice_->Looping()) s |= DSBSTATUS_LOOPING;
    *status = s;
    return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2,
                          LPDWORD bytes2, DWORD flags) {
    // The second pair may be null; the first may not. All outputs given are cleared before the
    // other checks, so a refused lock leaves null pointers and zero sizes.
    if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
    *audio1 = nullptr;
    *bytes1 = 0;
    if (audio2) *audio2 = nullptr;
    if (bytes2) *bytes2 = 0;
    const DWORD size = voice_->size();
    // Replaces the caller's offset, so it has to come before the range check.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        DWORD write = 0;
        GetCurrentPosition(nullptr, &write);
        offset = write;
    }
    // Overrides bytes but not offset: locking the entire buffer from the middle gives two parts.
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // Example with size 1000, offset 900 and bytes 300: the first part has 100 bytes, the second
    // 200 from the start. A caller without room for a second part gets the 100 and must go by
    // *bytes1.
    DWORD first = std::min(bytes, size - offset);
    *audio1 = voice_->data() + offset;
    *bytes1 = first;
    // The part past the end comes back from the start, when the caller asked
    // for a second part; otherwise the lock stops at the end.
    if (first < bytes && audio2 && bytes2) {
        *audio2 = voice_->data();
        *bytes2 = bytes - first;
    }
    ++locks_;
    return DS_OK;
}

HRESULT SoundBuffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) {
    // Whether n bytes from p lie within the voice's memory. n is compared with the size first, so
    // size - n cannot wrap below zero.
    auto inside = [&](LPVOID p, DWORD n) {
        auto* b = static_cast<uint8_t*>(p);
        return b >= voice_->data() && n <= voice_->size() &&
               static_cast<size_t>(b - voice_->data()) <= voice_->size() - n;
    };
    // Needs an open lock and a first part; a null second part is normal for a lock that did not
    // wrap. A refused call leaves the lock count as it was.
    if (locks_ == 0 || !audio1 || !inside(audio1, bytes1) || (audio2 && !inside(audio2, bytes2)))
        return DSERR_INVALIDPARAM;
    --locks_;
    return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD reserved1, DWORD priority, DWORD flags) {
    // A priority other than 0 is refused, not ignored.
    if (reserved1 != 0 || priority != 0) return DSERR_INVALIDPARAM;
    audio::Pump();
    voice_->Play((flags & DSBPLAY_LOOPING) != 0);
    return DS_OK;
}

// The end itself is no valid position: a buffer of 1000 bytes takes 0 to 999.
HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
    if (position >= voice_->size()) return DSERR_INVALIDPARAM;
    audio::Pump();
    voice_->SetPosition(position);
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    audio::Pump();
    // The value is kept as given, so GetVolume and the probe report it exactly and need not work
    // it back from the gain.
    volume_ = volume;
    float g = audio::GainFromVolume(volume);
    // The same gain for left and right.
    voice_->SetGain(g, g);
    return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // Has to come before the range check, because DSBFREQUENCY_ORIGINAL is 0 and would fall below
    // the minimum. A buffer created at 22050 Hz goes back to 22050.
    if (frequency == DSBFREQUENCY_ORIGINAL) frequency = format_.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    audio::Pump();
    voice_->SetRate(frequency);
    return DS_OK;
}

HRESULT SoundBuffer::Stop() {
    audio::Pump();
    voice_->Stop();
    return DS_OK;
}

HRESULT SoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
    values3d_.Apply(apply, [&](Buffer3DValues& v) { v.position = {x, y, z}; });
    return DS_OK;
}

HRESULT SoundBuffer::SetMinDistance(D3DVALUE distance, DWORD apply) {
    // Refuses zero, negative numbers and NaN alike; the maximum below follows the same rule. The
    // two distances are not compared with each other.
    if (!(distance > 0.0f)) return DSERR_INVALIDPARAM;
    values3d_.Apply(apply, [&](Buffer3DValues& v) { v.minDistance = distance; });
    return DS_OK;
}

HRESULT SoundBuffer::SetMaxDistance(D3DVALUE distance, DWORD apply) {
    if (!(distance > 0.0f)) return DSERR_INVALIDPARAM;
    values3d_.Apply(apply, [&](Buffer3DValues& v) { v.maxDistance = distance; });
    return DS_OK;
}

// The listener's values and those of the secondary buffers take effect in one call. The mutex
// keeps the list from changing during the walk; buffers with nothing deferred are unaffected.
HRESULT PrimaryBuffer::CommitDeferredSettings() {
    values_.Commit();
    std::lock_guard lock(g_buffersMutex);
    for (SoundBuffer* b : Buffers()) b->Commit3D();
    return DS_OK;
}

// ---- DirectSound -----------------------------------------------------------

HRESULT CheckFormat(const WAVEFORMATEX& f, DWORD bytes) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) {
        kl::SetError("dsound: format tag %u is not PCM (1)", f.wFormatTag);
        return DSERR_BADFORMAT;
    }
    if (f.nChannels < 1 || f.nChannels > 2 || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)) {
        kl::SetError("dsound: %u channels of %u bits: 1 or 2 channels of 8 or 16 bits expected", f.nChannels,
                     f.wBitsPerSample);
        return DSERR_BADFORMAT;
    }
    // Channels times bytes per sample: 16-bit stereo must say 2 * 16 / 8 = 4. The mixer's format
    // below is built from rate, channels and bits, so a different block size could not be
    // honoured.
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) {
        kl::SetError("dsound: block align %u, expected %u", f.nBlockAlign, f.nChannels * f.wBitsPerSample / 8);
        return DSERR_BADFORMAT;
    }
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) {
        kl::SetError("dsound: rate %u Hz outside %d..%d", f.nSamplesPerSec, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX);
        return DSERR_BADFORMAT;
    }
    // Besides the general limits, the buffer must hold at least one whole block.
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes < f.nBlockAlign) {
        kl::SetError("dsound: buffer size %u outside %d..%d", bytes, DSBSIZE_MIN, DSBSIZE_MAX);
        return DSERR_INVALIDPARAM;
    }
    return DS_OK;
}

HRESULT DirectSound::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    // The sizes of the two published layouts of the description, and ours.
    if (!desc || (desc->dwSize != 20 && desc->dwSize != 36 && desc->dwSize != sizeof(DSBUFFERDESC)))
        return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        // Made at the first request and shared afterwards, so the flags of that first request stay
        // in force for later callers.
        if (!primary_) primary_ = new PrimaryBuffer(desc->dwFlags);
        // The reference from new belongs to the device; this one belongs to the caller.
        primary_->AddRef();
        *buffer = primary_;
        return DS_OK;
    }
    if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX& f = *desc->lpwfxFormat;
    if (HRESULT hr = CheckFormat(f, desc->dwBufferBytes); FAILED(hr)) return hr;
    audio::PcmFormat pf;
    pf.rate = f.nSamplesPerSec;
    pf.channels = f.nChannels;
    pf.bits = f.wBitsPerSample;
    auto voice = std::make_shared<audio::PcmVoice>(pf, desc->dwBufferBytes);
    // The voice reports failed sample memory through a null data pointer, so this check comes
    // before it is attached or wrapped.
    if (!voice->data()) {
        kl::SetError("dsound: no memory for a buffer of %u bytes", desc->dwBufferBytes);
        return DSERR_OUTOFMEMORY;
    }
    // Attached before the move below, which leaves this variable empty.
    audio::Attach(voice);
    *buffer = new SoundBuffer(ComPtr<IDirectSound>::Share(this), desc->dwFlags, f, std::move(voice));
    return DS_OK;
}

// Keeps the probe's line splittable at spaces and equals signs: door stays as it is, big bang
// becomes "big bang", and a quote inside gets a backslash.
std::string QuoteIfNeeded(const std::string& s) {
    if (!s.empty() && s.find_first_of(" =\"") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

}  // namespace

bool GetListenerValues(IDirectSound3DListener* listener, ListenerValues* out) {
    // dynamic_cast yields null both for a null pointer and for a listener of another class, so one
    // test covers both.
    auto* p = dynamic_cast<PrimaryBuffer*>(listener);
    if (!p || !out) return false;
    *out = p->Values();
    return true;
}

bool GetBuffer3DValues(IDirectSound3DBuffer* buffer, Buffer3DValues* out) {
    auto* b = dynamic_cast<SoundBuffer*>(buffer);
    if (!b || !out) return false;
    *out = b->Values3D();
    return true;
}

std::string SoundsProbe() {
    audio::Pump();
    std::lock_guard lock(g_buffersMutex);
    std::string items;
    int count = 0;
    // Lists only what is playing, in creation order, with the volume as set: two sounds might give
    // count=2 door=0 "big bang"=-600. The count leads the line, so the items are collected first.
    for (SoundBuffer* b : Buffers()) {
        if (!b->IsPlaying()) continue;
        ++count;
        items += ' ';
        items += QuoteIfNeeded(b->name.empty() ? "buffer" : b->name);
        items += '=';
        items += std::to_string(b->Volume());
    }
    return "count=" + std::to_string(count) + items;
}

}  // namespace kl::dsound

HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* ds, IUnknown* outer) {
    using namespace kl::dsound;
    if (!ds) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    RegisterProbeOnce();
    // Emptied for each attempt that passes the argument checks, so a success leaves no old text
    // behind.
    t_createError.clear();
    if (device && *device != GUID_NULL) {
        t_createError = "dsound: only the default device is offered";
        return DSERR_NODRIVER;
    }
    // From here the new object owes one audio::Release, which its destructor pays. On failure no
    // object is made and nothing is owed.
    if (!kl::audio::Acquire()) {
        t_createError = kl::GetError();
        return DSERR_NODRIVER;
    }
    *ds = new DirectSound;
    return DS_OK;
}

HRESULT KlSetBufferName(IDirectSoundBuffer* buffer, const char* name) {
    // Only secondary buffers can be named; the primary buffer and null fail the cast.
    auto* b = dynamic_cast<kl::dsound::SoundBuffer*>(buffer);
    if (!b || !name) return DSERR_INVALIDPARAM;
    std::lock_guard lock(kl::dsound::g_buffersMutex);
    b->name = name;
    return DS_OK;
}

// Tells why this thread's last DirectSoundCreate failed; other threads have their own text. The
// pointer refers to that live string, so copy it before creating again. Buffer creation reports
// through kl::SetError instead.
const char* KlGetSoundError() { return kl::dsound::t_createError.c_str(); }
