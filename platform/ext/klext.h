// Platform extensions the programs may call: automation aids that change no
// behaviour of the Windows-shaped calls. Besides the modules' contract
// headers (platform/<m>/<m>.h) and the shared platform/win/types.h and
// com.h, this is the only header a program may include from platform/; the
// build enforces it (cmake/KlContract.cmake).
//
//  - KlRegisterProbe: a program-level probe for the automation script's
//    "probe <what>" lines (info, session, chat). The probe returns the
//    "key=value ..." part of its line and runs on the application thread
//    when the script's line falls due. Registering a name again replaces
//    the earlier probe; unregister before the state it reads goes away.
//  - KlLastErrorText: the readable reason of this thread's last platform
//    failure, as the platform words it for its own logs (a reader names the
//    file, the offset, what it expected and what it found). Kept until the
//    next failure on the thread; empty when there was none. Read it right
//    after the call that failed: a later failure replaces it.
//  - KlSetBufferName: names a sound buffer for the "sounds" probe
//    ("BLOCK2.WAV", "Gt\\tam.wav"). The name is copied; buffers without a
//    name are listed as "buffer". DSERR_INVALIDPARAM for a null buffer.
//  - KlGetSoundError: why the last DirectSoundCreate on this thread failed
//    ("" when it did not), for the program's log.
#pragma once

#include <functional>
#include <string>

#include "platform/win/types.h"

struct IDirectSoundBuffer;

using KlProbeFunc = std::function<std::string()>;

void KlRegisterProbe(const char* what, KlProbeFunc probe);
void KlUnregisterProbe(const char* what);

const char* KlLastErrorText();

HRESULT KlSetBufferName(IDirectSoundBuffer* buffer, const char* name);
const char* KlGetSoundError();
