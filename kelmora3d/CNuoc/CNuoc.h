// The water surfaces: the meshes marked as water by the scene loader, whose
// texture slides along u by 0.008 widths a second so the water flows.
// AddWaterMesh while loading; UpdateWater once per navigation step.
#pragma once

#include "platform/d3drm/d3drm.h"

#define MAX_WATER_MESHES 30

class CNuoc {
public:
    CNuoc();
    ~CNuoc();

    // Holds one reference; false (with a report) when the list is full.
    bool AddWaterMesh(IDirect3DRMMesh* mesh);
    // Slides group 0 of every mesh by elapsed x 0.008 along u; false after
    // the first failing call.
    bool UpdateWater(float elapsed);
    int GetCount() const { return count; }
    IDirect3DRMMesh* GetMesh(int i) const { return meshes[i]; }

private:
    int count;
    IDirect3DRMMesh* meshes[MAX_WATER_MESHES];
};

extern CNuoc g_water;
