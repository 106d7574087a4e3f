// The texts of the CD, written here in UTF-8 and turned into TCVN3 by the
// writers: the information database's entries, the launcher's three text
// pages per language, its help files, and what the narrations say.
#pragma once

#include <string>
#include <vector>

struct Catalog;

namespace mkcd {

struct InfoEntry {
    int id = 0;
    bool english = false;
    std::vector<std::string> parts;  // UTF-8; joined without separators they are the text
};
// One entry per info id of the catalog, in its order. Most are Vietnamese;
// every fifth id is English, so both paths of the text view are exercised.
std::vector<InfoEntry> InfoEntries(const Catalog& catalog);

// The launcher's text pages: history, architecture, learning.
struct TextPage {
    const char* file;  // "Lichsu.txt"
    std::string vi, en;
};
std::vector<TextPage> TextPages();

std::string HelpVi();
std::string HelpEn();

// What the narrator says about a place, in Vietnamese (the English text
// comes with the catalog).
std::string NarrationVi(const std::string& placeVi, const std::string& detailVi);

}  // namespace mkcd
