// What dsound keeps to itself but its tests look at: the values the 3D
// interfaces were given (nothing is positioned with them, so they are not
// otherwise observable) and the probe line.
#pragma once

#include <string>

#include "platform/dsound/dsound.h"

namespace kl::dsound {

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

struct ListenerValues {
    float rolloff = 1.0f;
    Vector3 front{0, 0, 1}, top{0, 1, 0}, position;
};

struct Buffer3DValues {
    Vector3 position;
    float minDistance = 1.0f, maxDistance = 1e9f;
};

// The committed values of a listener made by this module (false otherwise).
bool GetListenerValues(IDirectSound3DListener* listener, ListenerValues* out);
bool GetBuffer3DValues(IDirectSound3DBuffer* buffer, Buffer3DValues* out);

// The "sounds" probe's text: "count=N NAME=VOLUME ..." for every buffer now
// playing, in creation order.
std::string SoundsProbe();

}  // namespace kl::dsound
