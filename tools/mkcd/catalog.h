// What the site half of the CD generator tells the media half.
//
// WriteSite fills one Catalog while it writes the model files; WriteMedia
// then reads it to write the texts of the information database (one entry
// per info id), the narration waves (one per narration file named by a
// sound zone) and anything else that must agree with the models. Everything
// here is in a fixed order (ids ascending, files in the order of first use),
// so that the CD comes out byte for byte the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Catalog {
    // An object of the site that a visitor can click for information. The
    // database entry "_<id>" must exist for every one of them.
    struct Info {
        uint32_t id = 0;
        std::string kind;        // "gate", "stele", "hall", "pond", "pavilion", "altar", "bell", "well", ...
        std::string nameEn;      // short English name: "West stele house"
        std::string nameVi;      // the same in Vietnamese, UTF-8 (the media half turns it into TCVN3)
        std::string detailEn;    // one sentence of fictional history to build the text from
        std::string detailVi;    // the same in Vietnamese, UTF-8
    };
    // A narration: the wave file "Gt\<file>" that a sound zone plays while
    // the visitor stands in it and faces its centre.
    struct Narration {
        std::string file;        // file name as the model names it, e.g. "CONG.WAV"
        uint32_t infoId = 0;     // the object it talks about (an Info above), 0 when none
        std::string placeEn;     // what it describes, English
        std::string placeVi;     // the same in Vietnamese, UTF-8
        std::string textEn;      // what the narrator says, English (a few sentences)
    };
    // A picture the models use as a texture, in the program folder.
    struct Texture {
        std::string file;        // "Brick.bmp"
        int width = 0, height = 0;
        bool transparent = false;  // has a transparent colour (black)
    };

    std::vector<Info> infos;           // ascending id
    std::vector<Narration> narrations; // order of first use in the models
    std::vector<Texture> textures;     // as written
    std::vector<std::string> materials;  // material names, as first defined
    std::vector<std::string> modelFiles; // the eight model files, in load order

    // The site's extent in file units (20 per scene unit): the frame that the
    // map picture and the statistics overlay use.
    double xMin = -44.788, xMax = 1257.361;
    double zMin = -113.759, zMax = 3525.169;
    // Where the visitor starts, file units, facing +x.
    double startX = 114, startY = 1, startZ = 567;

    const Info* FindInfo(uint32_t id) const {
        for (const Info& info : infos)
            if (info.id == id) return &info;
        return nullptr;
    }
};
