// A program that reaches for a header the window system keeps for the
// platform's own modules.
#include "platform/win/window_shared.h"

int main() { return kl::win::MainWindow() != nullptr; }
