// DirectMusic on FluidSynth: the synthesiser port with its sequencer (a
// source of the platform mixer), the performance, the loader and segments.
// See dmusic.h for the contract.
#include "platform/dmusic/dmusic.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dmusic/internal.h"
#include "platform/core/runtime.h"

namespace kl::dmusic {
namespace {

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr size_t kMaxMidiFileBytes = size_t(16) << 20;

std::mutex g_fontMutex;
std::string g_soundFont;

std::string SoundFont() {
    std::lock_guard lock(g_fontMutex);
    return g_soundFont.empty() ? kDefaultSoundFont : g_soundFont;
}

// ---- the synthesiser port ----------------------------------------------------

// One play of a segment on the port's timeline, in device frames.
struct Play {
    std::shared_ptr<const Song> song;
    std::string name;
    uint64_t start = 0, end = 0;
    size_t next = 0;  // mixer thread: the next event to send
    bool started = false, ended = false;
};

class Synth final : public audio::Source {
public:
    static std::shared_ptr<Synth> Create(int rate, std::string& error);
    ~Synth() override {
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }

    void MixInto(float* out, int frames, int rate) override;

    // Application thread. Times are in device frames.
    uint64_t Frame() const { return published_.load(std::memory_order_acquire); }
    uint64_t Frames(uint64_t us) const { return us * static_cast<uint64_t>(rate_) / 1000000; }
    void Queue(std::shared_ptr<const Song> song, const std::string& name, bool afterLast);
    // Reads the instruments the song uses from the sound font now, on the
    // calling thread, so that playing never waits for the disk.
    void Preload(const Song& song);
    void StopAll();
    bool Playing(const Song* song);
    std::string Current();

private:
    enum : uint8_t { kReset = 1, kAllNotesOff = 2, kAllSoundsOff = 3 };
    struct Pending {
        int offset;
        uint8_t status, data1, data2;
    };
    Synth() = default;
    void Dispatch(uint64_t from, uint64_t to);
    static constexpr int kChannels = 16;       // the MIDI channels songs play on
    static constexpr int kHoldChannels = 48;   // channels beyond them hold preloaded presets
    static constexpr size_t kMaxMessagesPerBlock = 4096;
    void Send(const Pending& p);

    int rate_ = 44100;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int font_ = -1;

    // Whoever holds it may call into FluidSynth. The mixer only tries it: a
    // block that finds it taken (a preload reading the disk) is silent and
    // its messages wait for the next one.
    std::mutex fluidMutex_;
    std::set<std::pair<int, int>> held_;  // bank, program of the presets held

    std::mutex mutex_;  // guards schedule_ and stop_
    std::deque<Play> schedule_;
    bool stop_ = false;

    // Mixer thread.
    uint64_t frame_ = 0;
    std::vector<Pending> pending_;
    std::vector<float> block_;
    std::atomic<uint64_t> published_{0};
};

void QuietLog(int, const char*, void*) {}

std::shared_ptr<Synth> Synth::Create(int rate, std::string& error) {
    std::string font = SoundFont();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(font, ec)) {
        error = "dmusic: no sound font at " + font;
        return nullptr;
    }
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        fluid_set_log_function(FLUID_WARN, QuietLog, nullptr);
        fluid_set_log_function(FLUID_INFO, QuietLog, nullptr);
        fluid_set_log_function(FLUID_DBG, QuietLog, nullptr);
    });
    std::shared_ptr<Synth> s(new Synth);
    s->rate_ = rate;
    s->settings_ = new_fluid_settings();
    if (!s->settings_) {
        error = "dmusic: cannot make synthesiser settings";
        return nullptr;
    }
    fluid_settings_setnum(s->settings_, "synth.sample-rate", rate);
    fluid_settings_setint(s->settings_, "synth.threadsafe-api", 0);  // fluidMutex_ serialises
    fluid_settings_setint(s->settings_, "synth.midi-channels", kChannels + kHoldChannels);
    // Samples are read when a preset is selected and dropped when no channel
    // holds it: memory for the instruments in use, not the whole font.
    fluid_settings_setint(s->settings_, "synth.dynamic-sample-loading", 1);
    s->synth_ = new_fluid_synth(s->settings_);
    if (!s->synth_) {
        error = "dmusic: cannot start the synthesiser";
        return nullptr;
    }
    s->font_ = fluid_synth_sfload(s->synth_, font.c_str(), 1);
    if (s->font_ == FLUID_FAILED) {
        error = "dmusic: cannot read the sound font " + font;
        return nullptr;
    }
    s->pending_.reserve(4096);
    s->block_.resize(2 * 1024);
    return s;
}

void Synth::Queue(std::shared_ptr<const Song> song, const std::string& name, bool afterLast) {
    audio::Pump();
    std::lock_guard lock(mutex_);
    uint64_t now = Frame();
    if (!afterLast) {
        schedule_.clear();
        stop_ = true;
    }
    Play p;
    p.start = afterLast && !schedule_.empty() ? std::max(now, schedule_.back().end) : now;
    p.end = p.start + Frames(song->lengthUs);
    p.song = std::move(song);
    p.name = name;
    schedule_.push_back(std::move(p));
}

void Synth::StopAll() {
    audio::Pump();
    std::lock_guard lock(mutex_);
    schedule_.clear();
    stop_ = true;
}

void Synth::Preload(const Song& song) {
    // Every preset a program change can select, with the bank chosen before
    // it; channel 10 plays drum kits (bank 128). The reset at a song's start
    // selects program 0 everywhere.
    std::set<std::pair<int, int>> wanted = {{0, 0}, {128, 0}};
    int bank[kChannels] = {};
    for (const MidiEvent& e : song.events) {
        int ch = e.status & 0x0F;
        if ((e.status & 0xF0) == 0xB0 && e.data1 == 0) bank[ch] = e.data2;
        if ((e.status & 0xF0) == 0xC0) wanted.insert({ch == 9 ? 128 : bank[ch], e.data1});
    }
    std::lock_guard lock(fluidMutex_);
    for (const auto& preset : wanted) {
        if (held_.count(preset)) continue;
        int channel = kChannels + static_cast<int>(held_.size());
        if (channel >= kChannels + kHoldChannels) break;  // the rest load when first played
        if (fluid_synth_program_select(synth_, channel, font_, preset.first, preset.second) == FLUID_OK)
            held_.insert(preset);
    }
}

bool Synth::Playing(const Song* song) {
    audio::Pump();
    std::lock_guard lock(mutex_);
    uint64_t now = Frame();
    for (const Play& p : schedule_)
        if (p.end > now && (!song || p.song.get() == song)) return true;
    return false;
}

std::string Synth::Current() {
    audio::Pump();
    std::lock_guard lock(mutex_);
    uint64_t now = Frame();
    for (const Play& p : schedule_)
        if (p.start <= now && now < p.end) return p.name;
    return "";
}

// Collects the messages due before `to`, at their offsets into the block.
void Synth::Dispatch(uint64_t from, uint64_t to) {
    auto offset = [&](uint64_t f) { return f <= from ? 0 : static_cast<int>(f - from); };
    if (stop_) {
        pending_.push_back({0, kAllSoundsOff, 0, 0});
        stop_ = false;
    }
    for (Play& p : schedule_) {
        if (p.start >= to) break;
        if (!p.started) {
            p.started = true;
            pending_.push_back({offset(p.start), kReset, 0, 0});
        }
        const auto& events = p.song->events;
        while (p.next < events.size()) {
            uint64_t f = p.start + Frames(events[p.next].timeUs);
            if (f >= to) break;
            // A file that crowds thousands of messages into one instant has
            // them spread over the next blocks rather than stall this one.
            if (pending_.size() >= kMaxMessagesPerBlock) return;
            const MidiEvent& e = events[p.next++];
            pending_.push_back({offset(f), e.status, e.data1, e.data2});
        }
        if (p.next == events.size() && p.end < to && !p.ended) {
            p.ended = true;
            pending_.push_back({offset(p.end), kAllNotesOff, 0, 0});
        }
    }
    while (!schedule_.empty() && schedule_.front().ended) schedule_.pop_front();
}

void Synth::Send(const Pending& p) {
    switch (p.status) {
        case kReset:
            for (int ch = 0; ch < 16; ++ch) {
                fluid_synth_cc(synth_, ch, 121, 0);  // reset controllers
                fluid_synth_program_change(synth_, ch, 0);
                fluid_synth_pitch_bend(synth_, ch, 8192);
            }
            return;
        case kAllNotesOff: fluid_synth_all_notes_off(synth_, -1); return;
        case kAllSoundsOff: fluid_synth_all_sounds_off(synth_, -1); return;
        default: break;
    }
    int ch = p.status & 0x0F;
    switch (p.status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth_, ch, p.data1); break;
        case 0x90:
            if (p.data2) fluid_synth_noteon(synth_, ch, p.data1, p.data2);
            else fluid_synth_noteoff(synth_, ch, p.data1);
            break;
        case 0xA0: fluid_synth_key_pressure(synth_, ch, p.data1, p.data2); break;
        case 0xB0: fluid_synth_cc(synth_, ch, p.data1, p.data2); break;
        case 0xC0: fluid_synth_program_change(synth_, ch, p.data1); break;
        case 0xD0: fluid_synth_channel_pressure(synth_, ch, p.data1); break;
        case 0xE0: fluid_synth_pitch_bend(synth_, ch, p.data1 | (p.data2 << 7)); break;
        default: break;
    }
}

void Synth::MixInto(float* out, int frames, int) {
    // Messages a silent block could not send go out first.
    for (Pending& p : pending_) p.offset = 0;
    const uint64_t from = frame_, to = frame_ + static_cast<uint64_t>(frames);
    frame_ = to;
    // The application thread holds the lock only to change the schedule:
    // when it does, this block's messages go out with the next block.
    if (mutex_.try_lock()) {
        Dispatch(from, to);
        mutex_.unlock();
    }
    if (!fluidMutex_.try_lock()) {
        published_.store(to, std::memory_order_release);
        return;
    }
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
    if (block_.size() < 2 * static_cast<size_t>(frames)) block_.resize(2 * static_cast<size_t>(frames));
    int done = 0;
    size_t k = 0;
    while (done < frames) {
        while (k < pending_.size() && pending_[k].offset <= done) Send(pending_[k++]);
        int until = k < pending_.size() ? std::min(pending_[k].offset, frames) : frames;
        int n = until - done;
        // Nothing sounding: nothing to render.
        if (fluid_synth_get_active_voice_count(synth_) > 0) {
            float* b = block_.data();
            fluid_synth_write_float(synth_, n, b, 0, 2, b, 1, 2);
            float* o = out + 2 * done;
            for (int i = 0; i < 2 * n; ++i) o[i] += b[i];
        }
        done = until;
    }
    while (k < pending_.size()) Send(pending_[k++]);
    pending_.clear();
    fluidMutex_.unlock();
    published_.store(to, std::memory_order_release);
}

// The port the probe reports on: the performance's that added it last.
std::mutex g_probeMutex;
std::weak_ptr<Synth> g_probeSynth;

// ---- segments -------------------------------------------------------------------

// Reads a song's instruments into the port of a performance (GUID_Download).
HRESULT PreloadFor(void* performance, const Song& song);

class Segment final : public ComObject<Segment, IDirectMusicSegment2> {
public:
    Segment(std::shared_ptr<const Song> song, std::string name) : song_(std::move(song)), name_(std::move(name)) {}
    void* ExtraInterface(REFIID riid) {
        return riid == IDirectMusicSegment::iid ? static_cast<IDirectMusicSegment*>(this) : nullptr;
    }
    HRESULT SetParam(REFGUID type, DWORD, DWORD, MUSIC_TIME, void* param) override {
        // A standard MIDI file is all a segment can be here. Downloading
        // reads its instruments from the sound font into the performance's
        // port; they stay there until the port closes, so unloading has
        // nothing to do.
        if (type == GUID_Download) return PreloadFor(param, *song_);
        if (type == GUID_StandardMIDIFile || type == GUID_Unload) return S_OK;
        return DMUS_E_SET_UNSUPPORTED;
    }
    const std::shared_ptr<const Song>& song() const { return song_; }
    const std::string& name() const { return name_; }

private:
    std::shared_ptr<const Song> song_;
    std::string name_;
};

Segment* AsSegment(IDirectMusicSegment* s) { return dynamic_cast<Segment*>(s); }

// ---- the performance -------------------------------------------------------------

class Performance final : public ComObject<Performance, IDirectMusicPerformance2> {
public:
    ~Performance() override { CloseDown(); }
    void* ExtraInterface(REFIID riid) {
        return riid == IDirectMusicPerformance::iid ? static_cast<IDirectMusicPerformance*>(this) : nullptr;
    }

    HRESULT Init(IDirectMusic** music, IDirectSound*, HWND) override {
        if (inited_) return DMUS_E_ALREADY_INITED;
        if (music) return E_NOTIMPL;  // no IDirectMusic object is offered
        inited_ = true;
        return S_OK;
    }

    HRESULT AddPort(IDirectMusicPort* port) override {
        if (!inited_) return DMUS_E_NOT_INIT;
        if (port) return E_NOTIMPL;
        if (synth_) return S_OK;
        if (!audio::Acquire()) return DMUS_E_DRIVER_FAILED;  // reason set by the output
        std::string error;
        synth_ = Synth::Create(audio::Rate(), error);
        if (!synth_) {
            kl::SetError("%s", error.c_str());
            audio::Release();
            return DMUS_E_DRIVER_FAILED;
        }
        audio::Attach(synth_);
        std::lock_guard lock(g_probeMutex);
        g_probeSynth = synth_;
        return S_OK;
    }

    HRESULT PlaySegment(IDirectMusicSegment* segment, DWORD flags, REFERENCE_TIME, IDirectMusicSegmentState** state)
        override {
        if (state) *state = nullptr;
        Segment* s = AsSegment(segment);
        if (!s) return E_POINTER;
        if (!synth_) return DMUS_E_NOT_INIT;
        synth_->Queue(s->song(), s->name(), (flags & DMUS_SEGF_QUEUE) != 0);
        return S_OK;
    }

    HRESULT IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState*) override {
        if (!synth_) return S_FALSE;
        Segment* s = segment ? AsSegment(segment) : nullptr;
        if (segment && !s) return E_POINTER;
        return synth_->Playing(s ? s->song().get() : nullptr) ? S_OK : S_FALSE;
    }

    HRESULT Stop(IDirectMusicSegment*, IDirectMusicSegmentState*, MUSIC_TIME, DWORD) override {
        if (synth_) synth_->StopAll();
        return S_OK;
    }

    HRESULT CloseDown() override {
        if (synth_) {
            synth_->StopAll();
            audio::Detach(synth_);
            synth_.reset();
            audio::Release();
        }
        inited_ = false;
        return S_OK;
    }

    Synth* synth() const { return synth_.get(); }

private:
    bool inited_ = false;
    std::shared_ptr<Synth> synth_;
};

HRESULT PreloadFor(void* performance, const Song& song) {
    if (!performance) return E_POINTER;
    // The parameter is the performance as an interface pointer.
    kl::ComPtr<IDirectMusicPerformance> p;
    if (FAILED(static_cast<IUnknown*>(performance)->QueryInterface(IID_IDirectMusicPerformance,
                                                                    reinterpret_cast<void**>(p.Put()))))
        return E_INVALIDARG;
    auto* perf = dynamic_cast<Performance*>(p.get());
    if (!perf || !perf->synth()) return DMUS_E_NOT_INIT;
    perf->synth()->Preload(song);
    return S_OK;
}

// ---- the loader -------------------------------------------------------------------

std::string Narrow(const WCHAR* w, size_t max) {
    std::string s;
    for (size_t i = 0; i < max && w[i]; ++i) s += w[i] > 0 && w[i] < 256 ? static_cast<char>(w[i]) : '?';
    return s;
}

// The MIDI data of a file: the file itself, or the "data" chunk of an RMID
// RIFF file.
bool MidiBytes(const std::vector<uint8_t>& f, const uint8_t*& data, size_t& size) {
    data = f.data();
    size = f.size();
    if (size >= 4 && std::equal(f.begin(), f.begin() + 4, "MThd")) return true;
    if (size < 12 || !std::equal(f.begin(), f.begin() + 4, "RIFF") || !std::equal(f.begin() + 8, f.begin() + 12, "RMID"))
        return false;
    size_t pos = 12;
    while (size - pos >= 8) {
        uint32_t len = f[pos + 4] | (f[pos + 5] << 8) | (f[pos + 6] << 16) | (uint32_t(f[pos + 7]) << 24);
        size_t body = pos + 8;
        size_t avail = size - body;
        if (std::equal(f.begin() + pos, f.begin() + pos + 4, "data")) {
            data = f.data() + body;
            size = std::min<size_t>(len, avail);
            return true;
        }
        if (len > avail) return false;
        pos = body + len + (len & 1);
    }
    return false;
}

class Loader final : public ComObject<Loader, IDirectMusicLoader> {
public:
    HRESULT SetSearchDirectory(REFGUID, const WCHAR* path, BOOL) override {
        if (!path) return E_POINTER;
        std::string dir = Narrow(path, MAX_PATH);
        auto resolved = kl::ResolvePath(dir);
        std::error_code ec;
        if (!resolved || !std::filesystem::is_directory(*resolved, ec)) {
            kl::SetError("dmusic: search folder %s does not exist", dir.c_str());
            return DMUS_E_LOADER_BADPATH;
        }
        search_ = dir;
        return S_OK;
    }

    HRESULT GetObject(LPDMUS_OBJECTDESC desc, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!desc) return E_POINTER;
        if (desc->dwSize != 848 && desc->dwSize != sizeof(DMUS_OBJECTDESC)) return E_INVALIDARG;
        if (!(desc->dwValidData & DMUS_OBJ_CLASS)) return DMUS_E_LOADER_NOCLASSID;
        if (!(desc->dwValidData & (DMUS_OBJ_FILENAME | DMUS_OBJ_FULLPATH))) return DMUS_E_LOADER_NOFILENAME;
        if (desc->guidClass != CLSID_DirectMusicSegment) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
        std::string name = Narrow(desc->wszFileName, DMUS_MAX_FILENAME);
        if (name.empty()) return DMUS_E_LOADER_NOFILENAME;
        std::string path = (desc->dwValidData & DMUS_OBJ_FULLPATH) || search_.empty() ? name : search_ + "\\" + name;

        std::vector<uint8_t> bytes;
        if (!kl::ReadFileBytes(path, bytes, kMaxMidiFileBytes)) return DMUS_E_LOADER_FAILEDOPEN;
        const uint8_t* data;
        size_t size;
        if (!MidiBytes(bytes, data, size)) {
            kl::SetError("%s: not a standard MIDI file (no \"MThd\" or RMID data)", path.c_str());
            return DMUS_E_LOADER_FORMATNOTSUPPORTED;
        }
        auto song = std::make_shared<Song>();
        std::string error;
        if (!ParseSmf(data, size, *song, error)) {
            kl::SetError("%s: %s", path.c_str(), error.c_str());
            return DMUS_E_INVALIDFILE;
        }
        kl::ComPtr<Segment> segment = kl::ComPtr<Segment>::Adopt(new Segment(std::move(song), name));
        return segment->QueryInterface(riid, object);
    }

private:
    std::string search_;
};

template <class T>
HRESULT Make(REFIID riid, void** out) {
    kl::ComPtr<T> object = kl::ComPtr<T>::Adopt(new T);
    return object->QueryInterface(riid, out);
}

}  // namespace

void SetSoundFontForTest(const std::string& path) {
    std::lock_guard lock(g_fontMutex);
    g_soundFont = path;
}

std::string MusicProbe() {
    std::shared_ptr<Synth> synth;
    {
        std::lock_guard lock(g_probeMutex);
        synth = g_probeSynth.lock();
    }
    std::string name = synth ? synth->Current() : "";
    if (name.empty()) return "segment=none";
    if (name.find_first_of(" =\"") != std::string::npos) name = "\"" + name + "\"";
    return "segment=" + name;
}

std::shared_ptr<audio::Source> MakeSynthForBench(int rate, std::shared_ptr<const Song> song, std::string& error) {
    std::shared_ptr<Synth> s = Synth::Create(rate, error);
    if (s && song) {
        s->Preload(*song);
        s->Queue(std::move(song), "bench", false);
    }
    return s;
}

int RegisterClasses() {
    static const int once = [] {
        kl::RegisterComClass(CLSID_DirectMusicPerformance, &Make<Performance>);
        kl::RegisterComClass(CLSID_DirectMusicLoader, &Make<Loader>);
        kl::RegisterProbe("music", [] { return MusicProbe(); });
        return 1;
    }();
    return once;
}

}  // namespace kl::dmusic
