// What dmusic keeps to itself but its tests and benchmarks reach: the
// sound font in use, the probe line, and the synthesiser as a mixer source.
#pragma once

#include <memory>
#include <string>

#include "platform/backend/audio/audio.h"
#include "platform/dmusic/smf.h"

namespace kl::dmusic {

// The sound font the default port loads; tests point it at a missing or
// broken file. Empty restores /usr/share/sounds/sf2/default-GM.sf2.
void SetSoundFontForTest(const std::string& path);

// The "music" probe's text: "segment=<file name>" or "segment=none".
std::string MusicProbe();

// The synthesiser and its sequencer alone (the performance's port), for
// benchmarks: plays the song looping from frame 0.
std::shared_ptr<audio::Source> MakeSynthForBench(int rate, std::shared_ptr<const Song> song, std::string& error);

}  // namespace kl::dmusic
