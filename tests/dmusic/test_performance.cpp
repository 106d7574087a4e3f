// The performance, loader and segments through COM, on the null sink and
// the virtual clock: queueing back to back, IsPlaying, Stop, the probe, the
// synthesiser's output, and the loader's errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/dmusic/dmusic.h"
#include "platform/dmusic/internal.h"
#include "platform/core/runtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One note on channel 0 for `seconds` at 120 bpm, 480 ticks a quarter.
Bytes Midi(double seconds) {
    // At 120 bpm a quarter note lasts 0.5 s, so 480 ticks a quarter make 960 ticks a second. Half
    // a second gives t = 480, which the next line writes as the three-byte variable-length delta
    // 0x80 0x83 0x60. Three bytes hold 21 bits, so t must stay within 0 to 2097151.
    int t = static_cast<int>(seconds * 960);
    std::vector<int> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 69, 110, 0x80 | ((t >> 14) & 0x7F), 0x80 | ((t >> 7) & 0x7F),
                              t & 0x7F, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00};
    // The division bytes 0x01 0xE0 are 480. The track length goes into the lowest of its four
    // bytes alone, which is enough because the track has a fixed 17 bytes whatever the duration.
    // The vectors hold int so that the computed values need no casts; the return narrows them to
    // bytes.
    std::vector<int> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                          static_cast<int>(track.size())};
    f.insert(f.end(), track.begin(), track.end());
    return Bytes(f.begin(), f.end());
}

// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed by the time a test asks the loader for it.
void Write(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Widens byte by byte, with no UTF-8 decoding; the cast through unsigned char keeps bytes from
// 0x80 up from being sign-extended. At most n - 1 characters are copied and the rest is cut
// silently. The terminator is written in any case, so n must be at least 1.
void Wide(const std::string& s, WCHAR* w, size_t n) {
    size_t i = 0;
    for (; i + 1 < n && i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
    w[i] = 0;
}

// Gives each test a folder of its own, a loader that searches it and a performance that is created
// but not initialised. Tests that play something call Start first; those about errors make the
// Init and AddPort calls themselves.
class PerformanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable has to be set before ReloadSettings for the virtual clock to be chosen, and
        // the clock is then reset so that each test starts at time 0, which the probe text in the
        // first test relies on.
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        char tmpl[] = "/tmp/dmusic_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance2,
                                   reinterpret_cast<void**>(&perf)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader,
                                   reinterpret_cast<void**>(&loader)),
                  S_OK);
        WCHAR w[MAX_PATH];
        Wide(dir.string(), w, MAX_PATH);
        ASSERT_EQ(loader->SetSearchDirectory(GUID_DirectMusicAllTypes, w, FALSE), S_OK);
    }
    // GoogleTest runs this even when an assertion in SetUp has failed, hence the null checks. The
    // objects go before CoUninitialize, and the audio device is expected to be closed once they
    // are gone. Removing the folder uses the error_code form so that a failure there cannot throw.
    void TearDown() override {
        if (loader) loader->Release();
        if (perf) {
            perf->CloseDown();
            perf->Release();
        }
        CoUninitialize();
        EXPECT_FALSE(kl::audio::IsOpen());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
    }
    // The order is fixed: AddPort before Init fails with DMUS_E_NOT_INIT, and so does playing a
    // segment before a port exists.
    void Start() {
        ASSERT_EQ(perf->Init(nullptr, nullptr, nullptr), S_OK);
        ASSERT_EQ(perf->AddPort(nullptr), S_OK);
    }
    // Asks for a segment by a file name relative to the search directory set in SetUp. The valid
    // and cls parameters exist for the error cases, which leave out a flag or name another class.
    // A segment returned here is a reference that the caller must release.
    HRESULT Load(const std::string& name, IDirectMusicSegment2** seg, DWORD valid = DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME,
                 const CLSID& cls = CLSID_DirectMusicSegment) {
        DMUS_OBJECTDESC d;
        std::memset(&d, 0, sizeof d);
        d.dwSize = sizeof d;
        d.dwValidData = valid;
        d.guidClass = cls;
        Wide(name, d.wszFileName, DMUS_MAX_FILENAME);
        return loader->GetObject(&d, IID_IDirectMusicSegment2, reinterpret_cast<void**>(seg));
    }
    // Counts each Present as 20 ms of virtual time and rounds up, so Advance(30) presents twice.
    // Tests keep their checks about a frame away from the moment a segment ends.
    static void Advance(int ms) {
        for (int t = 0; t < ms; t += 20) kl::clock::Present();
    }
    std::filesystem::path dir;
    IDirectMusicPerformance2* perf = nullptr;
    IDirectMusicLoader* loader = nullptr;
};

// Here a lasts 0.5 s and b 0.3 s, so a should cover 0 to 500 ms and b 500 to 800 ms. The checks
// fall at 480, 520, 780 and 820 ms, one frame either side of each boundary.
TEST_F(PerformanceTest, QueuedSegmentsPlayBackToBack) {
    Write(dir / "a.mid", Midi(0.5));
    Write(dir / "b.mid", Midi(0.3));
    Start();
    IDirectMusicSegment2 *a = nullptr, *b = nullptr;
    ASSERT_EQ(Load("a.mid", &a), S_OK);
    // The file on disk is b.mid. The probe later reports B.MID, the name as it was requested and
    // not as it is stored.
    ASSERT_EQ(Load("B.MID", &b), S_OK) << "found whatever its case";
    EXPECT_EQ(a->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, perf), S_OK);
    EXPECT_EQ(a->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, perf), S_OK);
    EXPECT_EQ(a->SetParam(GUID_NULL, 0, 0, 0, nullptr), DMUS_E_SET_UNSUPPORTED);
    EXPECT_EQ(perf->IsPlaying(nullptr, nullptr), S_FALSE);
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=none");

    ASSERT_EQ(perf->PlaySegment(a, DMUS_SEGF_QUEUE, 0, nullptr), S_OK);
    ASSERT_EQ(perf->PlaySegment(b, DMUS_SEGF_QUEUE, 0, nullptr), S_OK);
    EXPECT_EQ(kl::RunProbe("music"), "probe music t=0 segment=a.mid");
    EXPECT_EQ(perf->IsPlaying(b, nullptr), S_OK) << "queued behind a playing segment";
    Advance(480);
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=a.mid");
    Advance(40);
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=B.MID");
    EXPECT_EQ(perf->IsPlaying(a, nullptr), S_FALSE);
    EXPECT_EQ(perf->IsPlaying(nullptr, nullptr), S_OK);
    Advance(260);
    EXPECT_EQ(perf->IsPlaying(b, nullptr), S_OK);
    Advance(40);
    EXPECT_EQ(perf->IsPlaying(nullptr, nullptr), S_FALSE);
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=none");

    // Released segments still play out what was queued.
    ASSERT_EQ(perf->PlaySegment(a, DMUS_SEGF_QUEUE, 0, nullptr), S_OK);
    // The test gives up its own references while a is still playing, so the performance has to
    // keep what it needs by itself. The check at 200 ms lies well inside the 0.5 s of a, and Stop
    // with a null segment then ends it without any further clock step.
    a->Release();
    b->Release();
    Advance(200);
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=a.mid");
    ASSERT_EQ(perf->Stop(nullptr, nullptr, 0, 0), S_OK);
    EXPECT_EQ(perf->IsPlaying(nullptr, nullptr), S_FALSE);
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=none");
}

TEST_F(PerformanceTest, SynthesiserIsHeardWhileASegmentPlays) {
    Write(dir / "a.mid", Midi(0.5));
    Start();
    IDirectMusicSegment2* a = nullptr;
    ASSERT_EQ(Load("a.mid", &a), S_OK);
    ASSERT_EQ(a->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, perf), S_OK);
    struct Energy {
        double sum = 0;
        long frames = 0;
    } e;
    // The tap is a plain function pointer, so the lambda captures nothing and gets its totals
    // through the user argument. Samples are interleaved stereo, two floats a frame, which is why
    // the loop runs to 2 * frames and the mean below divides by the same number.
    kl::audio::SetTapForTest(
        [](const float* s, int frames, void* user) {
            auto* en = static_cast<Energy*>(user);
            for (int i = 0; i < 2 * frames; ++i) en->sum += s[i] * s[i];
            en->frames += frames;
        },
        &e);
    ASSERT_EQ(perf->PlaySegment(a, 0, 0, nullptr), S_OK);
    Advance(400);
    // Root mean square over all samples so far. If the tap was never called this is 0 / 0, a NaN,
    // and the EXPECT_GT below fails as it should.
    double playing = std::sqrt(e.sum / (2.0 * e.frames));
    ASSERT_EQ(perf->Stop(nullptr, nullptr, 0, 0), S_OK);
    // Lets notes fade for 200 ms before the totals are cleared; otherwise the release of the last
    // note would count as sound after Stop. No frames at all is accepted as silence in the second
    // measurement.
    Advance(200);
    e = Energy{};
    Advance(200);
    double stopped = e.frames ? std::sqrt(e.sum / (2.0 * e.frames)) : 0;
    // The tap holds a pointer to a local of this test, so it is taken off before e goes out of
    // scope.
    kl::audio::SetTapForTest(nullptr, nullptr);
    EXPECT_GT(playing, 0.005);
    EXPECT_LT(stopped, 1e-4);
    a->Release();
}

TEST_F(PerformanceTest, CallsOutOfOrderFail) {
    EXPECT_EQ(perf->AddPort(nullptr), DMUS_E_NOT_INIT);
    IDirectMusic* music = nullptr;
    // Asking for the IDirectMusic object is refused, and the refusal must not count as
    // initialisation: the next Init still returns S_OK, and only the one after it reports
    // DMUS_E_ALREADY_INITED.
    EXPECT_EQ(perf->Init(&music, nullptr, nullptr), E_NOTIMPL);
    ASSERT_EQ(perf->Init(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(perf->Init(nullptr, nullptr, nullptr), DMUS_E_ALREADY_INITED);
    Write(dir / "a.mid", Midi(0.2));
    IDirectMusicSegment2* a = nullptr;
    ASSERT_EQ(Load("a.mid", &a), S_OK);
    EXPECT_EQ(perf->PlaySegment(a, DMUS_SEGF_QUEUE, 0, nullptr), DMUS_E_NOT_INIT);
    EXPECT_EQ(a->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, perf), DMUS_E_NOT_INIT) << "no port yet";
    EXPECT_EQ(a->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, loader), E_INVALIDARG) << "not a performance";
    // No port exists here either, yet the answer is E_POINTER and not DMUS_E_NOT_INIT, so the null
    // segment is expected to be noticed first.
    EXPECT_EQ(perf->PlaySegment(nullptr, 0, 0, nullptr), E_POINTER);
    IDirectMusicSegment* old = nullptr;
    EXPECT_EQ(a->QueryInterface(IID_IDirectMusicSegment, reinterpret_cast<void**>(&old)), S_OK);
    old->Release();
    a->Release();

    // Undoes the CoInitialize of SetUp while perf and loader are still held. The last line of the
    // test initialises COM again so that the CoUninitialize in TearDown stays balanced.
    CoUninitialize();
    // Starts from a non-null value that is never dereferenced, so the check for nullptr proves
    // that the failing call cleared the output.
    IDirectMusicPerformance2* p = reinterpret_cast<IDirectMusicPerformance2*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance2,
                               reinterpret_cast<void**>(&p)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    CoInitialize(nullptr);
}

TEST_F(PerformanceTest, LoaderRefusesWhatItCannotRead) {
    Write(dir / "text.mid", {'h', 'e', 'l', 'l', 'o'});
    // A good header, then a track that claims 9 bytes and holds 2: a delta of 0 and a note-on
    // status with its data bytes missing. It is recognised as MIDI but cannot be parsed, which
    // separates DMUS_E_INVALIDFILE from the format error of text.mid.
    Write(dir / "cut.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0x90});
    // Each case spoils one part of the request or the file. Those about a missing class, a missing
    // name and another class are expected to give their own codes, not the one for the damaged
    // contents of cut.mid.
    struct Case {
        const char* name;
        std::string file;
        DWORD valid;
        CLSID cls;
        HRESULT expected;
    } cases[] = {
        {"missing", "none.mid", DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME, CLSID_DirectMusicSegment, DMUS_E_LOADER_FAILEDOPEN},
        {"not MIDI", "text.mid", DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME, CLSID_DirectMusicSegment,
         DMUS_E_LOADER_FORMATNOTSUPPORTED},
        {"corrupt", "cut.mid", DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME, CLSID_DirectMusicSegment, DMUS_E_INVALIDFILE},
        {"no class", "cut.mid", DMUS_OBJ_FILENAME, CLSID_DirectMusicSegment, DMUS_E_LOADER_NOCLASSID},
        {"no name", "", DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME, CLSID_DirectMusicSegment, DMUS_E_LOADER_NOFILENAME},
        {"another class", "cut.mid", DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME, CLSID_DirectMusicLoader,
         DMUS_E_LOADER_FORMATNOTSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirectMusicSegment2* s = reinterpret_cast<IDirectMusicSegment2*>(1);
        EXPECT_EQ(Load(c.file, &s, c.valid, c.cls), c.expected);
        EXPECT_EQ(s, nullptr);
    }
    // Read once, after the loop. The last case uses cut.mid, so adding a case with another file at
    // the end may need a different name here.
    std::string reason = kl::GetError();
    EXPECT_NE(reason.find("cut.mid"), std::string::npos) << reason;

    WCHAR w[MAX_PATH];
    Wide((dir / "nowhere").string(), w, MAX_PATH);
    EXPECT_EQ(loader->SetSearchDirectory(GUID_DirectMusicAllTypes, w, FALSE), DMUS_E_LOADER_BADPATH);
}

TEST_F(PerformanceTest, LoaderReadsRiffMidiFiles) {
    Bytes smf = Midi(0.2);
    // The RIFF size is left at 0, so the reader must not depend on it. The INFO chunk has an odd
    // length of 1 and therefore a pad byte after 'x'; a reader that did not skip the pad would
    // look for "data" one byte early. The 39 bytes of the song fit the low byte of the data
    // chunk's little-endian size.
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'I', 'N', 'F', 'O', 1, 0, 0, 0, 'x', 0,
                  'd', 'a', 't', 'a', static_cast<uint8_t>(smf.size()), 0, 0, 0};
    riff.insert(riff.end(), smf.begin(), smf.end());
    Write(dir / "r.mid", riff);
    Start();
    IDirectMusicSegment2* s = nullptr;
    ASSERT_EQ(Load("r.mid", &s), S_OK);
    ASSERT_EQ(perf->PlaySegment(s, DMUS_SEGF_QUEUE, 0, nullptr), S_OK);
    Advance(100);
    EXPECT_EQ(perf->IsPlaying(s, nullptr), S_OK);
    Advance(120);
    EXPECT_EQ(perf->IsPlaying(s, nullptr), S_FALSE);
    s->Release();
}

TEST_F(PerformanceTest, CrowdedInstantPlaysThrough) {
    // 12 000 messages at time 0, then one last note at 0.1 s.
    std::vector<int> track;
    // Each round adds a note-on and a note-off, both with delta 0, so 6000 rounds give 12 000
    // messages in 48 000 bytes.
    for (int i = 0; i < 6000; ++i) {
        int note = 30 + i % 60;
        for (int b : {0x00, 0x90, note, 80, 0x00, 0x80, note, 0}) track.push_back(b);
    }
    // The delta 0x81 0x40 is 192 ticks. The header's 0x03 0xC0 is 960 ticks a quarter, so 1920 a
    // second at the default tempo, and the note falls at 0.1 s. It has no note-off: the song ends
    // where it starts.
    for (int b : {0x81, 0x40, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
    size_t n = track.size();
    // With the last 9 bytes the track is 48 009 bytes long, more than one byte can hold, so all
    // four length bytes are computed: 0, 0, 0xBB, 0x89.
    std::vector<int> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k',
                          static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                          static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)};
    f.insert(f.end(), track.begin(), track.end());
    Write(dir / "crowd.mid", Bytes(f.begin(), f.end()));
    Start();
    IDirectMusicSegment2* s = nullptr;
    ASSERT_EQ(Load("crowd.mid", &s), S_OK);
    ASSERT_EQ(perf->PlaySegment(s, 0, 0, nullptr), S_OK);
    // The checks at 60 and 140 ms lie on either side of the end at 100 ms. The crowd at time 0
    // must neither end the segment early nor hold it back.
    Advance(60);
    EXPECT_EQ(perf->IsPlaying(s, nullptr), S_OK);
    Advance(80);
    EXPECT_EQ(perf->IsPlaying(s, nullptr), S_FALSE);
    s->Release();
}

TEST_F(PerformanceTest, PortNeedsASoundFont) {
    kl::dmusic::SetSoundFontForTest((dir / "missing.sf2").string());
    // Init succeeds without a font; it is AddPort that needs one. A failed AddPort leaves the
    // performance initialised, so the second attempt below can fail for its own reason.
    ASSERT_EQ(perf->Init(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(perf->AddPort(nullptr), DMUS_E_DRIVER_FAILED);
    EXPECT_NE(std::string(kl::GetError()).find("sound font"), std::string::npos) << kl::GetError();
    // A file that exists and starts like a sound font but ends right after its form type, with no
    // chunks inside.
    Write(dir / "bad.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    kl::dmusic::SetSoundFontForTest((dir / "bad.sf2").string());
    EXPECT_EQ(perf->AddPort(nullptr), DMUS_E_DRIVER_FAILED);
    EXPECT_FALSE(kl::audio::IsOpen());
    // TearDown does not touch the font setting, so the test has to clear it before a later one
    // adds a port.
    kl::dmusic::SetSoundFontForTest("");
}

}  // namespace

namespace {

// Stands outside the fixture because that selects the virtual clock, while here playing has to
// advance by itself in real time.
TEST(PerformanceDevice, SegmentsPlayOnTheDeviceThread) {
    // SDL's dummy driver pulls from the mixer on its own thread in real time.
    setenv("KL_DISPLAY", "window", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kl::ReloadSettings();
    char tmpl[] = "/tmp/dmusic_dev_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path dir = tmpl;
    Write(dir / "a.mid", Midi(0.2));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IDirectMusicPerformance2* perf = nullptr;
    IDirectMusicLoader* loader = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance2,
                               reinterpret_cast<void**>(&perf)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader,
                               reinterpret_cast<void**>(&loader)),
              S_OK);
    ASSERT_EQ(perf->Init(nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(perf->AddPort(nullptr), S_OK);
    DMUS_OBJECTDESC d;
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    // No search directory is set on this loader, so the file is named by its full path.
    d.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FULLPATH;
    d.guidClass = CLSID_DirectMusicSegment;
    Wide((dir / "a.mid").string(), d.wszFileName, DMUS_MAX_FILENAME);
    IDirectMusicSegment2* seg = nullptr;
    ASSERT_EQ(loader->GetObject(&d, IID_IDirectMusicSegment2, reinterpret_cast<void**>(&seg)), S_OK);
    ASSERT_EQ(seg->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, perf), S_OK);
    ASSERT_EQ(perf->PlaySegment(seg, DMUS_SEGF_QUEUE, 0, nullptr), S_OK);
    // The same segment is queued twice, 0.2 s each, and IsPlaying for it must stay S_OK until the
    // second play is over.
    ASSERT_EQ(perf->PlaySegment(seg, DMUS_SEGF_QUEUE, 0, nullptr), S_OK);
    EXPECT_EQ(perf->IsPlaying(nullptr, nullptr), S_OK);
    // Another instrument read from the font while the device plays: the
    // synthesiser skips blocks rather than make the device wait.
    Bytes strings = Midi(0.2);
    // The 14-byte file header and 8-byte track header put the first delta at offset 22, the 0xC0
    // status at 23 and the program number at 24.
    strings[24] = 48;  // the program change's program
    Write(dir / "b.mid", strings);
    Wide((dir / "b.mid").string(), d.wszFileName, DMUS_MAX_FILENAME);
    IDirectMusicSegment2* other = nullptr;
    ASSERT_EQ(loader->GetObject(&d, IID_IDirectMusicSegment2, reinterpret_cast<void**>(&other)), S_OK);
    EXPECT_EQ(other->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, perf), S_OK);
    other->Release();
    HRESULT playing = S_OK;
    // Polls every 10 ms, for at least 3 s in all, and leaves on the first answer other than S_OK.
    // The 0.4 s of music thus has ample room on a busy machine, and an error code also ends the
    // loop and fails the check below.
    for (int i = 0; i < 300 && playing == S_OK; ++i) {
        struct timespec ts{0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        playing = perf->IsPlaying(seg, nullptr);
    }
    EXPECT_EQ(playing, S_FALSE) << "both plays (0.4 s) are over";
    seg->Release();
    perf->CloseDown();
    perf->Release();
    loader->Release();
    CoUninitialize();
    EXPECT_FALSE(kl::audio::IsOpen());
    std::filesystem::remove_all(dir);
    // The environment is shared by the whole process, so later tests are put on the headless
    // display by name and not left with what this one chose.
    setenv("KL_DISPLAY", "headless", 1);
    unsetenv("SDL_AUDIODRIVER");
    kl::ReloadSettings();
}

}  // namespace
