// PeekMessage on an empty queue with a window tree and pump hooks present,
// as the walkthrough's main loop and the desk's polling loop pay it on
// every pass; and a post-and-dispatch round trip.
#include <benchmark/benchmark.h>

#include "platform/core/loop.h"
#include "platform/win/win.h"
#include "platform/win/window_shared.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) return ValidateRect(h, nullptr), 0;
    return DefWindowProc(h, m, w, l);
}

HWND MakeTree() {
    kl::win::ResetForTest();
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "Bench";
    RegisterClass(&wc);
    HWND top = CreateWindowEx(0, "Bench", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 20; ++i)
        CreateWindowEx(0, "Bench", "", WS_CHILD | WS_VISIBLE, i * 10, 0, 10, 10, top, nullptr, nullptr, nullptr);
    kl::loop::AddPumpHook([] {});
    kl::loop::AddPumpHook([] {});
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    return top;
}

void EmptyPeek(benchmark::State& state) {
    MakeTree();
    MSG m;
    for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}
BENCHMARK(EmptyPeek);

void PostAndDispatch(benchmark::State& state) {
    HWND top = MakeTree();
    MSG m;
    for (auto _ : state) {
        PostMessage(top, WM_USER, 1, 2);
        PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
        DispatchMessage(&m);
    }
}
BENCHMARK(PostAndDispatch);

}  // namespace

BENCHMARK_MAIN();
