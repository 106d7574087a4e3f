// The background music: a playlist of up to five standard MIDI files from
// the folder "Midi", played in slot order over and over through DirectMusic.
// The main loop calls MusicTick about once a second; when nothing plays it
// queues the whole playlist again. Without DirectMusic the visit is silent.
#pragma once

#include "platform/dmusic/dmusic.h"

#define MAX_SONGS 5

bool InitMusic();
// (Re)loads a slot; a file that cannot be read leaves the slot empty.
// False only when music is not available.
bool SetSong(const char* pszName, int nSlot);
IDirectMusicSegment2* LoadSong(const char* pszName);
bool MusicTick();
bool ShutdownMusic();
