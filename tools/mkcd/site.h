// The site half of the CD generator: the walled compound's model files,
// "Template.inp", the textures and the map picture.
//
// BuildSite makes the whole site in memory (used by WriteSite and by the
// tests, which inspect the geometry without parsing files); WriteSite writes
// it into the walkthrough's folder and fills the catalog for the media half.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalog.h"
#include "site_geometry.h"

struct SiteOptions {
    bool dense = false;  // a heavier variant of the same site, for benchmarks
};

struct Site {
    std::vector<site::MaterialDef> materials;
    std::vector<site::ModelFile> files;  // the eight model files, in load order
    Catalog catalog;                     // infos, narrations, materials, files
};

// The text of "Template.inp": the templates the model files are read with.
const std::string& TemplateText();

Site BuildSite(const SiteOptions& options);

// Writes Template.inp, the model files, the textures and map\map.bmp into
// `dodirozi`; fills `catalog`. On failure prints a message naming the file
// to stderr and returns false.
bool WriteSite(const std::filesystem::path& dodirozi, Catalog& catalog, const SiteOptions& options = {});

// A top view of the site without the map's distortion (x down, z across,
// one pixel per 5 file units), for the documentation.
bool WriteTopView(const std::filesystem::path& file);
