// The SDL2 display device: one window (full-screen-desktop, or a plain
// window), the frame scaled into it with its aspect kept and black bars
// around it, the machine's keyboard, mouse and focus turned into the input
// queue, Alt+Enter switching between full screen and window (the programs
// never see it), and the system cursor shown while the ShowCursor count is
// not negative.
//
// While the cursor is hidden the mouse is relative (the program draws its
// own pointer and wants counts even at the screen's edge); while it is
// shown, the pointer follows the real one, mapped into the frame.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/backend/video/video_internal.h"
#include "platform/core/bmp.h"
#include "platform/core/input.h"
#include "platform/core/runtime.h"

namespace kl::display {

namespace {

// SDL scan codes to DirectInput ones (the 0x80 bit marks extended keys).
int ScancodeToDik(SDL_Scancode sc) {
    // Built once, on the first call. An extended key is its plain partner with the 0x80 bit added:
    // left Ctrl is 0x1D, right Ctrl 0x9D.
    static const std::map<int, int> table = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
        {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
        {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
        {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
        {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
        {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
        {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
        {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
        {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
        {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
        {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
        {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
        {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
        {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3},
    };
    auto it = table.find(sc);
    // Zero stands for a key without an entry; Handle then pushes nothing for it.
    return it == table.end() ? 0 : it->second;
}

// Keeps the last frame in a texture, so that the window can be redrawn after an expose, a resize
// or a full-screen switch without a new Present. Pump first brings the cursor and title in line
// with the DesktopSource, then hands the waiting events to Handle; Wait hands over a single one.
class SdlDevice final : public Device {
public:
    // Takes over the window, the renderer and the caller's hold on SDL's video subsystem; the
    // destructor gives all of them back.
    SdlDevice(SDL_Window* window, SDL_Renderer* renderer, bool windowed)
        : window_(window), renderer_(renderer), fullscreen_(!windowed) {}

    ~SdlDevice() override {
        // Teardown runs from dependents to owners: cursors and texture first, then the renderer,
        // its window, and the subsystem last.
        for (auto& [h, c] : cursors_) SDL_FreeCursor(c);
        if (texture_) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void Present(const uint32_t* xrgb, int width, int height) override {
        // The texture is reused while the frame size stays the same and rebuilt when the mode
        // changes. A failed creation leaves it null, so the next Present tries again.
        if (!texture_ || width != texW_ || height != texH_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
            texW_ = width;
            texH_ = height;
        }
        if (!texture_) return;
        // The pitch is in bytes: a row of 640 packed pixels is 2560.
        SDL_UpdateTexture(texture_, nullptr, xrgb, width * 4);
        Draw();
    }

    void Pump() override {
        // Comes before the events, because Handle reads mouse motion according to the relative
        // mode that is set here.
        SyncCursor();
        SyncTitle();
        SDL_Event e;
        while (SDL_PollEvent(&e)) Handle(e);
    }

    void Wait(uint32_t ms) override {
        SDL_Event e;
        // Zero is raised to 1 ms, so that an idle caller really sleeps instead of polling. Only
        // one event is taken; others stay queued for the next Pump.
        if (SDL_WaitEventTimeout(&e, static_cast<int>(std::max<uint32_t>(ms, 1)))) Handle(e);
    }

private:
    // The frame's place in the window: as large as fits, aspect kept.
    SDL_Rect Place() const {
        int ww = 0, wh = 0;
        // Output pixels, not window points: on a high-DPI screen the two differ, and the renderer
        // draws in pixels.
        SDL_GetRendererOutputSize(renderer_, &ww, &wh);
        Box b = Letterbox(texW_, texH_, ww, wh);
        return SDL_Rect{b.x, b.y, b.w, b.h};
    }

    void Draw() {
        SDL_Rect dst = Place();
        // Whole multiples stay sharp; anything else is smoothed.
        bool whole = texW_ > 0 && dst.w % texW_ == 0 && dst.h % texH_ == 0;
        // Chosen at every draw, since the window may have been resized. A 640x480 frame drawn at
        // 1280x960 leaves no remainder and stays sharp; at 1440x1080 the width leaves 160, so it
        // is smoothed.
        SDL_SetTextureScaleMode(texture_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        // Clearing the whole target paints the bars, and is needed each time because the back
        // buffer's contents are not kept after a present.
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    // Window pixels (logical) to frame pixels.
    void ToFrame(int wx, int wy, int& fx, int& fy) const {
        int lw = 0, lh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(window_, &lw, &lh);
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        // Mouse events come in window points while Place works in output pixels. With a window 800
        // points wide and an output of 1600 pixels the factor is 2, so x = 100 becomes 200. The
        // width's factor serves both axes.
        double hi = lw > 0 ? double(ow) / lw : 1.0;  // high-DPI: window points to output pixels
        SDL_Rect r = Place();
        BoxToFrame(Box{r.x, r.y, r.w, r.h}, texW_, texH_, wx * hi, wy * hi, fx, fy);
    }

    // The window's title is the main window's; its 8-bit bytes are taken
    // as Latin-1 for SDL's UTF-8.
    void SyncTitle() {
        const DesktopSource& source = GetDesktopSource();
        std::string title = source.title ? source.title() : std::string();
        // Pump runs often; SDL is called only when the title has changed.
        if (title == title_) return;
        title_ = title;
        std::string utf8;
        // The bytes must be unsigned, or those from 0x80 up would compare as negative and pass for
        // ASCII. Example: 0xE9 becomes 0xC3 0xA9.
        for (unsigned char c : title_) {
            if (c < 0x80) utf8 += static_cast<char>(c);
            else utf8 += static_cast<char>(0xC0 | (c >> 6)), utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        // The fallback matches the name the window is created with, so a title that is empty from
        // the start needs no call.
        SDL_SetWindowTitle(window_, utf8.empty() ? "Kelmora" : utf8.c_str());
    }

    void SyncCursor() {
        const DesktopSource& source = GetDesktopSource();
        // Without a callback the cursor counts as shown.
        bool show = !source.cursorShown || source.cursorShown();
        if (show != cursorShown_) {
            cursorShown_ = show;
            SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
            // Relative mode is switched together with visibility and nowhere else, so Handle can
            // ask SDL for the mode to learn which kind of event to push.
            SDL_SetRelativeMouseMode(show ? SDL_FALSE : SDL_TRUE);
        }
        uintptr_t want = source.cursor ? source.cursor() : 0;
        // A change made while the cursor is hidden is not recorded, so it is still seen as a
        // change, and applied, at the first pump after the cursor returns.
        if (show && want != cursorHandle_) {
            cursorHandle_ = want;
            if (SDL_Cursor* c = CursorFor(want)) SDL_SetCursor(c);
        }
    }

    // Each handle is described once; its cursor is then kept, and owned here, until the device is
    // destroyed. Handles that cannot be described are remembered too, with the arrow.
    SDL_Cursor* CursorFor(uintptr_t h) {
        auto it = cursors_.find(h);
        if (it != cursors_.end()) return it->second;
        CursorPicture info;
        SDL_Cursor* c = nullptr;
        const DesktopSource& source = GetDesktopSource();
        if (h && source.describeCursor && source.describeCursor(h, info)) {
            // A nonzero id selects one of SDL's stock cursors, and an id without a case keeps the
            // arrow. With zero, the picture comes from the BMP bytes.
            if (info.systemId) {
                SDL_SystemCursor sc = SDL_SYSTEM_CURSOR_ARROW;
                switch (info.systemId) {
                    case 32513: sc = SDL_SYSTEM_CURSOR_IBEAM; break;
                    case 32514: sc = SDL_SYSTEM_CURSOR_WAIT; break;
                    case 32515: sc = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
                    case 32646: sc = SDL_SYSTEM_CURSOR_SIZEALL; break;
                    case 32648: sc = SDL_SYSTEM_CURSOR_NO; break;
                    case 32649: sc = SDL_SYSTEM_CURSOR_HAND; break;
                    case 32650: sc = SDL_SYSTEM_CURSOR_WAITARROW; break;
                    default: break;
                }
                c = SDL_CreateSystemCursor(sc);
            } else {
                kl::bmp::Image img;
                // Decoded rows are already top-down, as an SDL surface wants them. If decoding
                // fails, c stays null and the arrow below is used.
                if (kl::bmp::Decode(info.bmp.data(), info.bmp.size(), img)) {
                    // The picture's top-left colour is transparent, as
                    // cursor bitmaps are drawn.
                    std::vector<uint32_t> argb(img.pixels.size());
                    // The top byte is masked off because a file with alpha fills it, and only the
                    // colour should be compared.
                    uint32_t key = img.pixels.empty() ? 0 : img.pixels[0] & 0xFFFFFF;
                    for (size_t i = 0; i < argb.size(); ++i) {
                        uint32_t p = img.pixels[i] & 0xFFFFFF;
                        // Every pixel of the key colour turns transparent, not just the corner.
                        // The others get full alpha: black, 0x000000, becomes 0xFF000000.
                        argb[i] = p == key ? 0 : (0xFF000000u | p);
                    }
                    // The surface borrows argb's memory instead of copying it, so it has to be
                    // freed while the vector is still alive. The cursor keeps its own copy.
                    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), img.width, img.height, 32,
                                                                            img.width * 4, SDL_PIXELFORMAT_ARGB8888)) {
                        c = SDL_CreateColorCursor(s, info.hotX, info.hotY);
                        SDL_FreeSurface(s);
                    }
                }
            }
        }
        if (!c) c = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        cursors_[h] = c;
        return c;
    }

    void ToggleFullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // The frame's place depends on the window size, so it is redrawn at once and a program
        // showing a still picture need not present again.
        if (texture_) Draw();
    }

    void Handle(const SDL_Event& e) {
        using namespace kl::input;
        switch (e.type) {
            case SDL_QUIT: Push(PlainEvent(EventType::Quit)); break;
            case SDL_WINDOWEVENT:
                // Exposed and resized windows are repainted from the kept texture; before the
                // first Present there is none, and nothing is drawn.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Push(PlainEvent(EventType::FocusGained));
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Push(PlainEvent(EventType::FocusLost));
                else if ((e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) && texture_)
                    Draw();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                bool down = e.type == SDL_KEYDOWN;
                SDL_Scancode sc = e.key.keysym.scancode;
                bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
                if (enter && down && (e.key.keysym.mod & KMOD_ALT)) {
                    // Key repeats are swallowed without toggling, or holding the keys would flip
                    // the window back and forth.
                    if (!e.key.repeat) ToggleFullscreen();
                    swallowEnterUp_ = true;
                    break;
                }
                // The flag decides here, not the modifier: Alt may be let go before Enter, and the
                // program would then get a release without its press.
                if (enter && !down && swallowEnterUp_) {
                    swallowEnterUp_ = false;
                    break;
                }
                int dik = ScancodeToDik(sc);
                int vk = dik ? DikToVk(dik) : 0;
                if (dik == 0x9C) vk = 0x0D;  // keypad Enter is Enter
                // Keys without a virtual code are dropped. Repeated presses are passed on as
                // further key-down events.
                if (vk) Push(KeyEvent(down, vk, dik));
                break;
            }
            case SDL_MOUSEMOTION:
                if (SDL_GetRelativeMouseMode()) {
                    // Relative counts go out as SDL reports them, without scaling to the frame.
                    Push(MoveEvent(e.motion.xrel, e.motion.yrel));
                } else {
                    int fx, fy;
                    ToFrame(e.motion.x, e.motion.y, fx, fy);
                    Push(AtEvent(fx, fy));
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                Button b;
                // For other buttons the final break leaves the switch, so nothing is pushed and b
                // is not read unset.
                if (e.button.button == SDL_BUTTON_LEFT) b = Button::Left;
                else if (e.button.button == SDL_BUTTON_RIGHT) b = Button::Right;
                else if (e.button.button == SDL_BUTTON_MIDDLE) b = Button::Middle;
                else break;
                // The position goes first, so that the click lands where the pointer is even if no
                // motion event came before it.
                if (!SDL_GetRelativeMouseMode()) {
                    int fx, fy;
                    ToFrame(e.button.x, e.button.y, fx, fy);
                    Push(AtEvent(fx, fy));
                }
                Push(ButtonEvent(b, e.type == SDL_MOUSEBUTTONDOWN));
                break;
            }
            default: break;
        }
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    bool fullscreen_;
    // Starts as SDL does, with the cursor visible, so SyncCursor acts only on a real change.
    bool cursorShown_ = true;
    bool swallowEnterUp_ = false;
    uintptr_t cursorHandle_ = 0;
    // Held in the source's 8-bit form, not as UTF-8, so that SyncTitle compares like with like.
    std::string title_;
    std::map<uintptr_t, SDL_Cursor*> cursors_;
};

}  // namespace

// Each failure undoes the steps before it in reverse order, leaving nothing open.
std::unique_ptr<Device> OpenSdlDevice(bool windowed, std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    int w, h, bits;
    // The mode only gives the window its initial size. Later modes do not resize it; their frames
    // are scaled into whatever size it has.
    GetMode(w, h, bits);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_Window* window = SDL_CreateWindow("Kelmora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window) {
        // The message is fetched before the cleanup, since later SDL calls may replace it.
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    // Software rendering is the second choice, for machines where no accelerated renderer can be
    // made.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        why = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Shows black until the first Present, instead of undefined window contents.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return std::make_unique<SdlDevice>(window, renderer, windowed);
}

}  // namespace kl::display
