// The dialogs of the demonstration program, shared with its tests so that
// they can find the controls where the program puts them.
#pragma once

namespace demo {

constexpr unsigned kGallery = 300;  // one control of each kind, "MS Shell Dlg" 8
constexpr unsigned kQuality = 301;  // the rendering-quality shape, "Glancer" 10, TCVN3 texts
constexpr unsigned kSwallow = 302;  // a dialog that ignores Enter and Esc

enum Ids {
    kText = 100,
    kMin = 1011,
    kMedium = 1012,
    kGood = 1013,
    kMax = 1014,
    kExplain = 1015,
    kSmooth = 1020,
    kProviders = 1003,
    kSessions = 1004,
    kDisabled = 1030,
    kClose = 1001,
};

void RegisterDialogs();

}  // namespace demo
