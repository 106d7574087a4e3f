// WriteMedia: the media half of the CD generator; see media.h.
//
// The slow parts run side by side: every narration is spoken by its own
// espeak-ng process (a few at a time), the introduction video is encoded by
// ffmpeg on another thread, and the pictures, fonts, texts and music are
// drawn meanwhile on this one.
#include "tools/mkcd/media.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "tools/mkcd/catalog.h"
#include "tools/mkcd/media_draw.h"
#include "tools/mkcd/media_font.h"
#include "tools/mkcd/media_pictures.h"
#include "tools/mkcd/media_sound.h"
#include "tools/mkcd/media_tcvn3.h"
#include "tools/mkcd/media_texts.h"

extern char** environ;

namespace fs = std::filesystem;

namespace mkcd {

namespace {

bool Fail(const std::string& message) {
    std::fprintf(stderr, "mkcd: %s\n", message.c_str());
    return false;
}

// UTF-8 source text to TCVN3; a character the encoding lacks fails the run
// with the text's name and the character's position.
bool Encode(const std::string& utf8, const std::string& what, std::string& out) {
    std::string error;
    if (EncodeTcvn3(utf8, out, &error)) return true;
    return Fail("text " + what + ": " + error);
}

bool WriteText(const fs::path& path, const std::string& utf8) {
    std::string bytes;
    return Encode(utf8, path.string(), bytes) && WriteFileText(path, bytes);
}

bool WriteFonts(const fs::path& program, const fs::path& klData) {
    // Glancer.fon: the walkthrough's text view measures a line of 13 pixels.
    // klfont.fon: the launcher's dialog font (13), its text pages (16) and
    // its bold About and help text (18).
    struct Size {
        int height, weight;
    };
    auto write = [](const fs::path& path, std::initializer_list<Size> sizes) {
        std::vector<RasterFont> fonts;
        for (const Size& s : sizes) {
            RasterFont f;
            std::string error;
            if (!RenderRasterFont(s.weight >= 700 ? kSansBoldPath : kSansPath, "Glancer", s.height, s.weight, f, &error))
                return Fail(path.string() + ": " + error);
            fonts.push_back(std::move(f));
        }
        const auto bytes = EncodeFon(fonts, "Glancer");
        return WriteFileBytes(path, bytes.data(), bytes.size());
    };
    return write(program / "Glancer.fon", {{13, 400}}) && write(klData / "klfont.fon", {{13, 400}, {16, 400}, {18, 700}});
}

// The database is written here rather than through the model writer: its
// entries are string arrays with line ends inside the strings, and the file
// declares its own ID template (a count, then that many strings), which is
// how the walkthrough reads an entry.
bool WriteDatabase(const fs::path& path, const Catalog& catalog) {
    std::string out =
        "xof 0302txt 0032\n"
        "\n"
        "template ID {\n"
        " <3D82AB43-62DA-11cf-AB39-00F000000001>\n"
        " DWORD nStrings;\n"
        " array STRING Datas[nStrings];\n"
        "}\n";
    for (const InfoEntry& e : InfoEntries(catalog)) {
        out += "\nID _" + std::to_string(e.id) + " {\n " + std::to_string(e.parts.size()) + ";\n";
        for (size_t i = 0; i < e.parts.size(); ++i) {
            std::string bytes;
            if (!Encode(e.parts[i], "of database entry _" + std::to_string(e.id), bytes)) return false;
            if (bytes.find('"') != std::string::npos) return Fail(path.string() + ": entry _" + std::to_string(e.id) + " has a quote");
            if (bytes.size() > 4000) return Fail(path.string() + ": entry _" + std::to_string(e.id) + " is too long");
            out += " \"" + bytes + "\"" + (i + 1 < e.parts.size() ? ",\n" : ";\n");
        }
        out += "}\n";
    }
    return WriteFileText(path, out);
}

bool WriteLauncherTexts(const fs::path& klData) {
    for (const TextPage& p : TextPages()) {
        if (!WriteText(klData / "TimhieuV" / p.file, p.vi) || !WriteText(klData / "TimhieuE" / p.file, p.en)) return false;
    }
    return WriteText(klData / "help.txt", HelpVi()) && WriteText(klData / "helpen.txt", HelpEn());
}

bool WriteEffects(const fs::path& program) {
    const auto block = CanonicalWave16(kWaveRate, SynthBlock());
    const auto strike = CanonicalWave16(kWaveRate, SynthStrike());
    return WriteFileBytes(program / "BLOCK2.WAV", block.data(), block.size()) &&
           WriteFileBytes(program / "STRIKE.WAV", strike.data(), strike.size());
}

bool WriteMusic(const fs::path& midi) {
    const auto a = ComposeMidi(HanoiTune());
    const auto b = ComposeMidi(QuanHoTune());
    return WriteFileBytes(midi / "hanoipho.mid", a.data(), a.size()) && WriteFileBytes(midi / "VNQht.mid", b.data(), b.size());
}

// Speaks every narration, a few processes at a time.
bool WriteNarrations(const fs::path& gt, const Catalog& catalog) {
    struct Job {
        fs::path path;
        std::vector<SpeechJob> parts;
    };
    std::vector<Job> jobs;
    for (const Catalog::Narration& n : catalog.narrations) {
        const Catalog::Info* info = catalog.FindInfo(n.infoId);
        Job j;
        j.path = gt / n.file;
        j.parts.push_back({"vi", NarrationVi(n.placeVi, info ? info->detailVi : std::string())});
        j.parts.push_back({"en", n.textEn.empty() ? "This is " + n.placeEn + "." : n.textEn});
        jobs.push_back(std::move(j));
    }
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::string failure;
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            std::vector<int16_t> pcm;
            std::string error;
            bool ok = Speak(jobs[i].parts, pcm, &error);
            if (ok) {
                const auto wave = CanonicalWave16(kWaveRate, pcm);
                ok = WriteFileBytes(jobs[i].path, wave.data(), wave.size());
                if (!ok) error = "cannot write";
            }
            if (!ok) {
                std::lock_guard lock(mutex);
                if (failure.empty()) failure = jobs[i].path.string() + ": " + error;
            }
        }
    };
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < n; ++k) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    return failure.empty() || Fail(failure);
}

// Logo.avi: 4 seconds of 320 x 240 at 15 frames a second, MJPEG with a PCM
// sound track (a bronze strike over a low drone), encoded bit-exactly.
bool WriteIntroVideo(const fs::path& path) {
    constexpr int kFrames = 60, kW = 320, kH = 240;
    char dir[] = "/tmp/mkcd-video-XXXXXX";
    if (!mkdtemp(dir)) return Fail("cannot make a temporary folder for " + path.string());
    const std::string frames = std::string(dir) + "/frames.rgb", audio = std::string(dir) + "/audio.wav";
    {
        std::ofstream f(frames, std::ios::binary);
        std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
        for (int i = 0; i < kFrames; ++i) {
            Canvas c(kW, kH, 0);
            DrawIntroFrame(c, i, kFrames);
            for (size_t p = 0; p < c.pixels().size(); ++p) {
                rgb[3 * p] = uint8_t(c.pixels()[p] >> 16);
                rgb[3 * p + 1] = uint8_t(c.pixels()[p] >> 8);
                rgb[3 * p + 2] = uint8_t(c.pixels()[p]);
            }
            f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        }
    }
    {
        std::vector<int16_t> pcm(size_t(kWaveRate) * kFrames / 15, 0);
        const auto strike = SynthStrike();
        for (size_t i = 0; i < pcm.size(); ++i) {
            const double t = double(i) / kWaveRate;
            double s = 0.12 * std::sin(2 * 3.14159265358979 * 98 * t) * std::min(1.0, t) * std::min(1.0, (4.0 - t) * 2);
            if (i >= size_t(kWaveRate) && i - kWaveRate < strike.size()) s += 0.5 * strike[i - kWaveRate] / 32768.0;
            pcm[i] = int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32000));
        }
        const auto wave = CanonicalWave16(kWaveRate, pcm);
        std::ofstream a(audio, std::ios::binary);
        a.write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    }
    const std::string out = path.string();
    const char* argv[] = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-threads", "1",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x240", "-r", "15", "-i", frames.c_str(),
                          "-i", audio.c_str(), "-map", "0:v", "-map", "1:a", "-c:v", "mjpeg", "-q:v", "3",
                          "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags", "+bitexact",
                          "-flags:v", "+bitexact", "-flags:a", "+bitexact", out.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    const bool ok = rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::remove(frames.c_str());
    std::remove(audio.c_str());
    rmdir(dir);
    if (!ok) return Fail(path.string() + ": " + (rc ? "cannot start ffmpeg (package ffmpeg)" : "ffmpeg failed"));
    return true;
}

}  // namespace

}  // namespace mkcd

bool WriteMedia(const fs::path& cdRoot, const Catalog& catalog) {
    using namespace mkcd;
    const fs::path program = cdRoot / "dodirozi", klData = cdRoot / "KLData";
    bool speechOk = true, videoOk = true;
    std::thread speech([&] { speechOk = WriteNarrations(program / "Gt", catalog); });
    std::thread video([&] { videoOk = WriteIntroVideo(klData / "Logo.avi"); });
    const bool ok = WriteFonts(program, klData) && WriteDatabase(program / "Database" / "Kelmora.db", catalog) &&
                    WriteLauncherTexts(klData) && WriteEffects(program) && WriteMusic(program / "Midi") &&
                    WriteInterfacePictures(program) && WriteFigureSprites(program) && WriteLauncherPictures(klData);
    speech.join();
    video.join();
    return ok && speechOk && videoOk;
}
