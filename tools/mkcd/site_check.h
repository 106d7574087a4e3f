// The generator's check of its own output: every picture of the CD is read
// back through the platform's BMP decoder and every model file (and the
// information database) through the platform's X-file reader, as the
// programs will read them. The first file that does not load is named on
// stderr and the check fails.
#pragma once

#include <filesystem>

#include "catalog.h"

bool CheckCd(const std::filesystem::path& cdRoot, const Catalog& catalog);
