// What the sound modules' tests share: a scratch program folder on the
// virtual clock, a record of what the modules reported, and writers for
// the wave and MIDI files the tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/types.h"

// Filled by the error-log stand-in these tests link instead of the
// program's own error log.
struct ReportLog {
    std::vector<HRESULT> codes;
    std::vector<std::string> messages;  // ShowError texts
    std::vector<std::string> texts;     // records without a code
    void Clear() { codes.clear(), messages.clear(), texts.clear(); }
};
extern ReportLog g_reports;

struct WaveSpec {
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    double seconds = 0.5;
    int32_t blockAlign = -1;     // -1: channels * bits / 8
    int64_t dataSize = -1;       // -1: the samples' size
    size_t truncateTo = 0;       // 0: whole file
};
// A canonical 44-byte-header wave of a 440 Hz tone.
std::vector<uint8_t> MakeWave(const WaveSpec& spec);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A type-0 standard MIDI file: one note on channel 0 at 120 beats a minute,
// lasting `seconds`.
std::vector<uint8_t> MakeMidi(double seconds, int note = 60);

// Makes and enters an empty program folder with the clock virtual and
// starting at 0; leaves it and removes it after the test.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Moves program time by ms in presents of 20 ms.
    static void Advance(int ms);
    // The "sounds" probe's text.
    static std::string Sounds();
    std::filesystem::path dir;

private:
    std::filesystem::path previous_;
};
