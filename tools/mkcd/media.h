// The demo CD's media: everything the generator writes that is not 3D.
// Fonts (Glancer.fon, klfont.fon), the information database, the launcher's
// text pages and help files, the effects and narration waves, the two MIDI
// tunes, the interface pictures, the figure sprites and the launcher's data.
//
// main.cpp calls WriteMedia once, after the site's model files are planned,
// with the catalog of info ids and narration names the models refer to.
// Every picture written is read back through the BMP decoder; on any failure
// a message naming the file goes to stderr and the result is false.
#pragma once

#include <filesystem>

struct Catalog;

// cdRoot is the CD image's root ("cd/"): the walkthrough's data goes to
// cdRoot/dodirozi, the launcher's to cdRoot/KLData.
bool WriteMedia(const std::filesystem::path& cdRoot, const Catalog& catalog);
