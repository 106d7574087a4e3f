// Interface pictures, figure sprites and the launcher's pictures; see
// media_pictures.h. All are drawn here from shapes, lattice noise and
// FreeType labels, so the CD needs no picture from elsewhere.
#include "tools/mkcd/media_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/mkcd/media_draw.h"
#include "tools/mkcd/media_font.h"

namespace fs = std::filesystem;

namespace mkcd {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The palette of the interface: red lacquer, gold, dark stone, parchment.
constexpr uint32_t kLacquer = Rgb(122, 22, 18);
constexpr uint32_t kLacquerDark = Rgb(70, 10, 8);
constexpr uint32_t kLacquerLight = Rgb(168, 40, 28);
constexpr uint32_t kGold = Rgb(222, 176, 72);
constexpr uint32_t kGoldLight = Rgb(255, 226, 130);
constexpr uint32_t kGoldDark = Rgb(140, 98, 30);
constexpr uint32_t kStone = Rgb(64, 72, 76);
constexpr uint32_t kStoneDark = Rgb(38, 44, 48);
constexpr uint32_t kParchment = Rgb(236, 220, 182);
constexpr uint32_t kInk = Rgb(40, 26, 16);

TextStyle Style(int size, uint32_t color, bool bold = false) {
    TextStyle s;
    s.pixelSize = size;
    s.color = color;
    s.outlinePath = bold ? kSansBoldPath : kSansPath;
    return s;
}

// A label with a one-pixel dark shadow, centred in a box.
void Label(Canvas& c, int left, int width, int centreY, const std::string& text, int size, uint32_t color, bool bold,
           uint32_t shadow) {
    DrawTextCentred(c, left + 1, width, centreY + 1, text, Style(size, shadow, bold));
    DrawTextCentred(c, left, width, centreY, text, Style(size, color, bold));
}

void Parchment(Canvas& c, uint32_t seed) {
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            // Darker towards the edges, like old paper.
            const double dx = (x - c.width() / 2.0) / (c.width() / 2.0), dy = (y - c.height() / 2.0) / (c.height() / 2.0);
            const double edge = std::pow(std::max(std::fabs(dx), std::fabs(dy)), 6.0);
            c.set(x, y, Mix(kParchment, Rgb(176, 140, 92), 0.15 + 0.5 * edge));
        }
    c.Grain(seed, 14);
}

// The meander ("key") band that edges lacquered panels.
void Meander(Canvas& c, int x, int y, int w, int h, uint32_t color) {
    const int step = h;  // one square motif per band height
    for (int k = x; k + step <= x + w; k += step) {
        const double a = k + 1.5, b = y + 1.5, s = step - 3.0;
        c.Line(a, b + s, a, b, 1.4, color);
        c.Line(a, b, a + s, b, 1.4, color);
        c.Line(a + s, b, a + s, b + s * 0.75, 1.4, color);
        c.Line(a + s, b + s * 0.75, a + s * 0.35, b + s * 0.75, 1.4, color);
        c.Line(a + s * 0.35, b + s * 0.75, a + s * 0.35, b + s * 0.4, 1.4, color);
        c.Line(a + s * 0.35, b + s * 0.4, a + s * 0.65, b + s * 0.4, 1.4, color);
    }
}

// A lacquered face of a launcher button: 0 normal, 1 pressed, 2 lit.
Canvas LacquerFace(int w, int h, int state, const std::function<void(Canvas&, int dy, uint32_t ink)>& content) {
    Canvas c(w, h, kLacquerDark);
    const uint32_t top = state == 2 ? kLacquerLight : state == 1 ? kLacquerDark : kLacquer;
    const uint32_t bottom = state == 1 ? Rgb(50, 6, 4) : kLacquerDark;
    c.GradientRect(0, 0, w, h, top, bottom);
    c.Grain(uint32_t(w * 131 + h * 7 + state), 6);
    const uint32_t border = state == 2 ? kGoldLight : kGold;
    c.Bevel(0, 0, w, h, 1, state == 1 ? kGoldDark : border, kGoldDark);
    c.Bevel(2, 2, w - 4, h - 4, 1, state == 1 ? kGoldDark : Mix(border, kLacquer, 0.4), Mix(kGoldDark, kLacquer, 0.4));
    content(c, state == 1 ? 1 : 0, state == 2 ? kGoldLight : kGold);
    return c;
}

// Faces of a two-line bilingual button: Vietnamese above, English below.
bool WriteTextButton(const fs::path& dir, const std::string& name, int w, int h, const std::string& vi,
                     const std::string& en) {
    for (int state = 0; state < 3; ++state) {
        Canvas face = LacquerFace(w, h, state, [&](Canvas& c, int dy, uint32_t ink) {
            if (en.empty()) {
                Label(c, 0, w, h / 2 + dy, vi, std::min(13, h - 8), ink, true, Rgb(30, 4, 2));
            } else {
                Label(c, 0, w, h / 2 - 4 + dy, vi, 11, ink, true, Rgb(30, 4, 2));
                Label(c, 0, w, h / 2 + 7 + dy, en, 9, Mix(ink, kParchment, 0.4), false, Rgb(30, 4, 2));
            }
        });
        if (!WriteBmp24(dir / (name + std::to_string(state + 1) + ".bmp"), face)) return false;
    }
    return true;
}

// ---- icons ---------------------------------------------------------------

void IconHouse(Canvas& c, double cx, double cy, double s, uint32_t ink) {
    // A roof with upturned tips over a hall with its door.
    c.FillPolygon({{cx - 1.05 * s, cy - 0.2 * s}, {cx - 0.85 * s, cy - 0.12 * s}, {cx, cy - 0.9 * s},
                   {cx + 0.85 * s, cy - 0.12 * s}, {cx + 1.05 * s, cy - 0.2 * s}, {cx, cy - 1.05 * s}},
                  ink);
    c.FillRect(int(cx - 0.62 * s), int(cy - 0.2 * s), int(1.24 * s), int(0.85 * s), ink);
    c.FillRect(int(cx - 0.18 * s), int(cy + 0.15 * s), int(0.36 * s), int(0.5 * s), kLacquerDark);
}

void IconMap(Canvas& c, double cx, double cy, double s, uint32_t ink) {
    const double x0 = cx - s, x1 = cx - s / 3, x2 = cx + s / 3, x3 = cx + s;
    c.FillPolygon({{x0, cy - 0.6 * s}, {x1, cy - 0.75 * s}, {x1, cy + 0.6 * s}, {x0, cy + 0.75 * s}}, ink);
    c.FillPolygon({{x1, cy - 0.75 * s}, {x2, cy - 0.6 * s}, {x2, cy + 0.75 * s}, {x1, cy + 0.6 * s}}, Mix(ink, kLacquer, 0.35));
    c.FillPolygon({{x2, cy - 0.6 * s}, {x3, cy - 0.75 * s}, {x3, cy + 0.6 * s}, {x2, cy + 0.75 * s}}, ink);
    c.Line(x0 + 0.2 * s, cy + 0.3 * s, x3 - 0.2 * s, cy - 0.3 * s, 1.2, kLacquerDark);
}

void IconGear(Canvas& c, double cx, double cy, double s, uint32_t ink) {
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < 32; ++k) {
        const double a = k * 2 * kPi / 32;
        const double r = (k / 2) % 2 == 0 ? s : 0.72 * s;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.FillPolygon(pts, ink);
    c.FillEllipse(cx, cy, 0.32 * s, 0.32 * s, kLacquerDark);
}

void IconSpeaker(Canvas& c, double cx, double cy, double s, uint32_t ink) {
    c.FillPolygon({{cx - s, cy - 0.3 * s}, {cx - 0.5 * s, cy - 0.3 * s}, {cx, cy - 0.8 * s}, {cx, cy + 0.8 * s},
                   {cx - 0.5 * s, cy + 0.3 * s}, {cx - s, cy + 0.3 * s}},
                  ink);
    for (int k = 1; k <= 2; ++k) {
        const double r = 0.35 * s * k + 0.1 * s;
        for (int i = -6; i < 6; ++i) {
            const double a0 = i * 0.12, a1 = (i + 1) * 0.12;
            c.Line(cx + 0.15 * s + r * std::cos(a0), cy + r * std::sin(a0), cx + 0.15 * s + r * std::cos(a1),
                   cy + r * std::sin(a1), 1.5, ink);
        }
    }
}

// ---- walkthrough interface -------------------------------------------------

bool WriteCursors(const fs::path& dir) {
    constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kYellow = Rgb(255, 208, 64), kSkin = Rgb(246, 214, 168);
    // The arrow: a reticle whose centre is the hot spot (16, 16). Hard
    // pixels only, so that nothing near-white is left around the key colour.
    Canvas arrow(32, 32, kWhite);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = std::hypot(x - 16.0, y - 16.0);
            const bool ring = d >= 8.5 && d <= 11.5;
            const bool ringCore = d >= 9.5 && d <= 10.5;
            const bool arm = (std::abs(x - 16) <= 1 && (std::abs(y - 16) >= 4 && std::abs(y - 16) <= 15)) ||
                             (std::abs(y - 16) <= 1 && (std::abs(x - 16) >= 4 && std::abs(x - 16) <= 15));
            const bool armCore = (x == 16 && std::abs(y - 16) >= 5 && std::abs(y - 16) <= 14) ||
                                 (y == 16 && std::abs(x - 16) >= 5 && std::abs(x - 16) <= 14);
            if (ring || arm) arrow.set(x, y, kBlack);
            if (ringCore || armCore) arrow.set(x, y, kYellow);
        }
    arrow.set(16, 16, kBlack);
    // The hand: the index finger's tip is the hot spot (7, 1).
    auto inHand = [](int x, int y) {
        auto rr = [&](double x0, double y0, double x1, double y1, double r) {
            const double qx = std::max({x0 + r - (x + 0.5), (x + 0.5) - (x1 - r), 0.0});
            const double qy = std::max({y0 + r - (y + 0.5), (y + 0.5) - (y1 - r), 0.0});
            return qx * qx + qy * qy <= r * r;
        };
        return rr(5, 1, 10, 18, 2.5) ||                                                 // index finger
               rr(9, 8, 14, 18, 2.5) || rr(13, 9, 18, 19, 2.5) || rr(17, 11, 22, 20, 2.5) || // other fingers
               rr(5, 14, 22, 28, 4) ||                                                  // palm
               rr(1, 15, 7, 22, 2.5);                                                   // thumb
    };
    Canvas hand(32, 32, kWhite);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (!inHand(x, y)) continue;
            const bool edge = !inHand(x - 1, y) || !inHand(x + 1, y) || !inHand(x, y - 1) || !inHand(x, y + 1);
            hand.set(x, y, edge ? kBlack : kSkin);
        }
    // Creases between the fingers.
    for (int y = 12; y < 18; ++y) hand.set(9, y, kBlack), hand.set(13, y + 1, kBlack), hand.set(17, y + 2, kBlack);
    return WriteBmp24(dir / "ConChuot.bmp", arrow) && WriteBmp24(dir / "GetInfo.bmp", hand);
}

// Splash: one palette for the logo and the bar (the screen takes it from
// the bar). Entry 0 is black, the screen's background.
std::vector<uint32_t> SplashPalette() {
    std::vector<uint32_t> p(256, 0);
    for (int i = 0; i < 80; ++i) p[size_t(1 + i)] = Mix(0x000000, kGold, i / 79.0);                 // black to gold
    for (int i = 0; i < 40; ++i) p[size_t(81 + i)] = Mix(kGold, Rgb(255, 246, 214), i / 39.0);       // gold to cream
    for (int i = 0; i < 64; ++i) p[size_t(121 + i)] = Mix(0x000000, Rgb(200, 40, 28), i / 63.0);     // black to red
    for (int i = 0; i < 40; ++i) p[size_t(185 + i)] = Mix(Rgb(200, 40, 28), kGold, i / 39.0);        // red to gold
    for (int i = 0; i < 30; ++i) p[size_t(225 + i)] = Mix(0x000000, Rgb(200, 200, 200), i / 29.0);   // greys
    p[255] = 0xFFFFFF;
    return p;
}

void Roof(Canvas& c, double cx, double baseY, double halfWidth, double height, uint32_t color) {
    // A curved roof with upturned eaves: the lower edge sags, the tips rise.
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0, x = cx - halfWidth + 2 * halfWidth * t;
        const double u = 2 * t - 1;
        pts.push_back({x, baseY - 0.18 * height * u * u * u * u - 0.05 * height * (1 - u * u)});
    }
    for (int i = 20; i >= 0; --i) {
        const double t = i / 20.0, x = cx - 0.72 * halfWidth + 1.44 * halfWidth * t;
        pts.push_back({x, baseY - height});
    }
    c.FillPolygon(pts, color);
}

void Gate(Canvas& c, double cx, double groundY, double s, uint32_t roof, uint32_t body) {
    // Three-bay gate: a tall middle bay with two roofs, two lower side bays.
    for (int side = -1; side <= 1; side += 2) {
        const double x = cx + side * 1.15 * s;
        c.FillRect(int(x - 0.45 * s), int(groundY - 0.8 * s), int(0.9 * s), int(0.8 * s), body);
        Roof(c, x, groundY - 0.8 * s, 0.62 * s, 0.3 * s, roof);
    }
    c.FillRect(int(cx - 0.6 * s), int(groundY - 1.3 * s), int(1.2 * s), int(1.3 * s), body);
    Roof(c, cx, groundY - 1.3 * s, 0.85 * s, 0.35 * s, roof);
    c.FillRect(int(cx - 0.45 * s), int(groundY - 1.85 * s), int(0.9 * s), int(0.3 * s), body);
    Roof(c, cx, groundY - 1.8 * s, 0.7 * s, 0.3 * s, roof);
    c.FillEllipse(cx, groundY - 0.45 * s, 0.3 * s, 0.45 * s, 0x000000);  // the archway
    c.FillRect(int(cx - 0.3 * s), int(groundY - 0.45 * s), int(0.6 * s), int(0.45 * s), 0x000000);
}

bool WriteSplash(const fs::path& dir) {
    const auto palette = SplashPalette();
    Canvas logo(400, 300, 0x000000);
    Gate(logo, 200, 190, 62, kGold, Mix(kGold, 0x000000, 0.45));
    logo.FillRect(60, 192, 280, 3, kGold);
    DrawTextCentred(logo, 0, 400, 232, "KELMORA", Style(44, kGold, true));
    DrawTextCentred(logo, 0, 400, 268, "Di tích Kelmora 3D", Style(17, Rgb(200, 40, 28), true));
    Canvas bar(300, 14, 0);
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < 14; ++y) {
            const double v = 1.0 - std::fabs(y - 5.5) / 8.0;  // a rounded highlight
            bar.set(x, y, Mix(Rgb(200, 40, 28), kGoldLight, 0.15 + 0.85 * v * (0.6 + 0.4 * x / 299.0)));
        }
    }
    bar.Bevel(0, 0, 300, 14, 1, kGoldLight, kGoldDark);
    return WriteBmp8(dir / "Kelmora Logo.bmp", logo, palette) && WriteBmp8(dir / "Progress.bmp", bar, palette);
}

// The taskbar: an ornamental frame over the paused view, with the band of
// buttons along its lower edge. The mask's index is the frame's opacity.
bool WriteTaskbar(const fs::path& mfc) {
    constexpr int W = 640, H = 480, kTop = 22, kSide = 16, kBand = 408;
    Canvas frame(W, H, kLacquer);
    frame.GradientRect(0, 0, W, H, kLacquer, kLacquerDark);
    frame.Grain(0x7A5CBA, 8);
    Meander(frame, 6, 5, W - 12, 12, kGold);
    frame.FillRect(0, kBand, W, 2, kGold);
    frame.FillRect(0, H - 6, W, 1, kGold);
    Meander(frame, 330, kBand + 20, 290, 12, kGoldDark);
    Meander(frame, 330, kBand + 40, 290, 12, kGoldDark);
    for (int cx : {kSide / 2, W - kSide / 2}) frame.FillRect(cx - 1, kTop, 2, kBand - kTop, kGold);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{11, 11}, {W - 12, 11}, {11, kBand}, {W - 12, kBand}}) {
        frame.FillEllipse(x, y, 9, 9, kGold);
        frame.FillEllipse(x, y, 5, 5, kLacquerDark);
    }
    DrawText(frame, 336, 470, "Kelmora  \xC2\xB7  Esc: tr\xE1\xBB\x9F v\xE1\xBB\x81 / back", Style(11, kGold));

    std::vector<uint8_t> mask(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Distance into the clear middle; the frame fades out over 6 px.
            const int inside = std::min({x - kSide, W - 1 - kSide - x, y - kTop, kBand - y});
            int a = inside < 0 ? 235 : inside < 6 ? 235 - inside * 39 : 0;
            if (y >= kBand) a = 250;
            mask[size_t(y) * W + x] = uint8_t(a);
        }
    if (!WriteBmp24(mfc / "Khung.bmp", frame) || !WriteBmp8Indices(mfc / "KhungMask.bmp", W, H, mask, GreyPalette()))
        return false;

    // The four buttons' faces: normal, pressed ("Down"), hovered ("High").
    struct Button {
        const char* name;
        void (*icon)(Canvas&, double, double, double, uint32_t);
    } const buttons[] = {{"Home", IconHouse}, {"Map", IconMap}, {"Option", IconGear}, {"Vol", IconSpeaker}};
    const char* const faces[] = {"Normal", "Down", "High"};
    for (const auto& b : buttons)
        for (int state = 0; state < 3; ++state) {
            Canvas face(48, 40, kLacquerDark);
            face.GradientRect(0, 0, 48, 40, Mix(kLacquer, kLacquerDark, 0.85), kLacquerDark);  // the band behind it
            const uint32_t fill = state == 2 ? kLacquerLight : state == 1 ? Rgb(60, 8, 6) : kLacquer;
            face.FillRoundRect(2, 2, 44, 36, 7, state == 1 ? kGoldDark : kGold);
            face.FillRoundRect(4, 4, 40, 32, 5, fill);
            const double dy = state == 1 ? 1 : 0;
            b.icon(face, 24, 20 + dy, 11, state == 2 ? kGoldLight : kGold);
            if (!WriteBmp24(mfc / (std::string(b.name) + faces[state] + ".bmp"), face)) return false;
        }
    return true;
}

// The stele of the information dialog: a stone slab with a carved crown
// standing on a stone turtle. The text view (30, 100, 190 x 190) and the
// scroll bar (229, 89, 17 x 210) lie on its inscription field.
bool WriteStele(const fs::path& dialog) {
    constexpr int W = 270, H = 400;
    auto inSlab = [](double x, double y) {
        if (y >= 40 && y < 330 && x >= 12 && x < 258) return true;
        // The crown: a half ellipse over the slab.
        const double dx = (x - 135) / 123.0, dy = (y - 52) / 44.0;
        return y < 52 && dx * dx + dy * dy <= 1.0;
    };
    auto inTurtle = [](double x, double y) {
        const double dx = (x - 135) / 132.0, dy = (y - 352) / 40.0;
        const double hx = (x - 135) / 26.0, hy = (y - 392) / 10.0;
        return (dx * dx + dy * dy <= 1.0) || (hx * hx + hy * hy <= 1.0);
    };
    Canvas c(W, H, 0x000000);
    std::vector<uint8_t> mask(size_t(W) * H, 0);
    Canvas stone(W, H, kStone);
    stone.Grain(0x57E1E, 22);
    Canvas shell(W, H, Rgb(84, 82, 70));
    shell.Grain(0x7E27, 20);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Coverage from 4x4 samples for soft edges in the mask.
            int slab = 0, turtle = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    slab += inSlab(px, py);
                    turtle += !inSlab(px, py) && inTurtle(px, py);
                }
            if (slab + turtle == 0) continue;
            c.set(x, y, slab >= turtle ? stone.at(x, y) : shell.at(x, y));
            mask[size_t(y) * W + x] = uint8_t(std::min(255, (slab + turtle) * 255 / 16));
        }
    // Shell plates of the turtle.
    for (int k = -3; k <= 3; ++k) c.Line(135 + k * 34, 320, 135 + k * 38, 388, 1.5, Rgb(50, 48, 40));
    c.Line(10, 352, 260, 352, 1.5, Rgb(50, 48, 40));
    c.FillEllipse(135, 392, 20, 7, Rgb(96, 92, 78));
    // The crown: carved title band and two dragons reduced to curling lines.
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < 24; ++i) {
            const double t0 = i / 24.0, t1 = (i + 1) / 24.0;
            auto pt = [&](double t) {
                return std::pair{135 + side * (20 + 90 * t), 42 - 26 * std::sin(t * kPi) + 6 * std::sin(t * 5 * kPi)};
            };
            const auto [x0, y0] = pt(t0);
            const auto [x1, y1] = pt(t1);
            c.Line(x0, y0, x1, y1, 3.0, kStoneDark);
            c.Line(x0, y0 - 1, x1, y1 - 1, 1.0, Mix(kStone, 0xFFFFFF, 0.3));
        }
    c.FillEllipse(135, 30, 9, 9, kStoneDark);
    c.FillEllipse(135, 30, 5, 5, Mix(kGold, kStone, 0.4));
    DrawTextCentred(c, 0, W, 66, "Th\xC3\xB4ng tin \xC2\xB7 Information", Style(12, Mix(kGold, kStone, 0.2), true));
    // The inscription field, sunk into the slab, and the groove of the track.
    c.FillRect(22, 84, 228, 226, Mix(kStoneDark, kStone, 0.3));
    c.Bevel(22, 84, 228, 226, 2, kStoneDark, Mix(kStone, 0xFFFFFF, 0.25));
    c.FillRect(231, 106, 13, 176, kStoneDark);
    if (!WriteBmp24(dialog / "VanBia.bmp", c)) return false;
    if (!WriteBmp8Indices(dialog / "VanBia_Alpha.BMP", W, H, mask, GreyPalette())) return false;

    // Scroll-bar faces: arrows and thumb, gold on dark stone.
    auto face = [&](int w, int h, int state, int kind) {
        Canvas f(w, h, state == 1 ? Rgb(24, 28, 30) : state == 2 ? Rgb(70, 78, 82) : kStoneDark);
        f.Bevel(0, 0, w, h, 1, state == 1 ? Rgb(16, 18, 20) : Mix(kStone, 0xFFFFFF, 0.3), Rgb(16, 18, 20));
        const uint32_t ink = state == 2 ? kGoldLight : kGold;
        const double cx = w / 2.0, cy = h / 2.0 + (state == 1 ? 1 : 0);
        if (kind == 0) f.FillPolygon({{cx - 5, cy + 3}, {cx + 5, cy + 3}, {cx, cy - 3}}, ink);
        if (kind == 1) f.FillPolygon({{cx - 5, cy - 3}, {cx + 5, cy - 3}, {cx, cy + 3}}, ink);
        if (kind == 2)
            for (int k = -1; k <= 1; ++k) f.FillRect(4, int(cy) + 3 * k, w - 8, 1, ink);
        return f;
    };
    const char* const suffix[] = {"_N", "_P", "_O"};
    for (int state = 0; state < 3; ++state) {
        if (!WriteBmp24(dialog / (std::string("Up") + suffix[state] + ".bmp"), face(17, 17, state, 0)) ||
            !WriteBmp24(dialog / (std::string("Down") + suffix[state] + ".bmp"), face(17, 17, state, 1)) ||
            !WriteBmp24(dialog / (std::string("Scroll") + suffix[state] + ".bmp"), face(17, 24, state, 2)))
            return false;
    }
    return true;
}

// ---- figure sprites ------------------------------------------------------

struct Part {
    double x, y, z;     // centre in the figure's own space: x right, y down, z forward
    double rx, ry, rz;  // radii
    int material;
};

enum Material { kHat, kSkin, kHair, kTunic, kTrousers, kShoe };

bool WriteSprite(const fs::path& path, int k) {
    // The figure, a visitor in a long tunic and a conical hat, built from
    // ellipsoids and rendered by ray casting along the view direction.
    static const Part parts[] = {
        {0, 36, 0, 36, 9, 36, kHat},     {0, 27, 0, 16, 11, 16, kHat},    {0, 52, 0, 14, 15, 14, kSkin},
        {0, 52, -11, 7, 7, 6, kHair},     {0, 68, 0, 6, 6, 6, kSkin},      {0, 100, 0, 21, 32, 12, kTunic},
        {0, 160, 0, 19, 48, 10, kTunic},  {-24, 104, 0, 6, 32, 6, kTunic}, {24, 104, 0, 6, 32, 6, kTunic},
        {-25, 140, 2, 5, 6, 5, kSkin},    {25, 140, 2, 5, 6, 5, kSkin},    {-8, 196, 0, 8, 40, 8, kTrousers},
        {8, 196, 0, 8, 40, 8, kTrousers}, {-8, 238, 5, 6, 5, 10, kShoe},    {8, 238, 5, 6, 5, 10, kShoe},
    };
    static const uint32_t colours[] = {Rgb(214, 190, 120), Rgb(232, 186, 140), Rgb(30, 24, 22),
                                       Rgb(40, 90, 150),   Rgb(238, 232, 220), Rgb(60, 40, 30)};
    // Picture k shows the figure turned by -k x 45 degrees from facing away.
    const double h = -k * kPi / 4;
    const double ch = std::cos(h), sh = std::sin(h);
    Canvas c(128, 256, 0xFFFFFF);
    for (int py = 0; py < 256; ++py)
        for (int px = 0; px < 128; ++px) {
            // 2x2 samples; a pixel takes the average of the samples that hit,
            // and stays white unless most of them did (no pale fringe).
            int hits = 0;
            double r = 0, g = 0, b = 0;
            for (int s = 0; s < 4; ++s) {
                const double X = px + 0.25 + 0.5 * (s % 2) - 64, Y = py + 0.25 + 0.5 * (s / 2);
                double bestZ = 1e9;
                uint32_t colour = 0;
                for (const Part& p : parts) {
                    // Part centre in view space (view looks along +z; figure forward = (sin h, cos h)).
                    const double cx = p.x * ch + p.z * sh, cz = -p.x * sh + p.z * ch;
                    // Ray (X, Y, t) in the part's frame.
                    const double dx = X - cx, dy = Y - p.y;
                    // Rotate the ray into the part's axes: local x = dx*ch - z*sh ...; solve for z.
                    // With only a turn about y, write the local coordinates as linear in view z.
                    const double ax = ch / p.rx, bx = -sh / p.rx;   // local x = (dx*ch - dz*sh)/rx
                    const double az = sh / p.rz, bz = ch / p.rz;    // local z = (dx*sh + dz*ch)/rz
                    // dz = t - cz, with local = a*dx + b*dz.
                    const double A = bx * bx + bz * bz;
                    const double B = 2 * (ax * dx * bx + az * dx * bz);
                    const double C = (ax * dx) * (ax * dx) + (az * dx) * (az * dx) + (dy / p.ry) * (dy / p.ry) - 1;
                    const double disc = B * B - 4 * A * C;
                    if (disc < 0) continue;
                    const double dz = (-B - std::sqrt(disc)) / (2 * A);  // nearest to the viewer
                    const double z = cz + dz;
                    if (z >= bestZ) continue;
                    bestZ = z;
                    // Normal in view space, for light from the upper left front.
                    const double lx = (ax * dx + bx * dz), lz = (az * dx + bz * dz), ly = dy / p.ry;
                    const double nxL = lx / p.rx, nyL = ly / p.ry, nzL = lz / p.rz;
                    const double nx = nxL * ch + nzL * sh, nz = -nxL * sh + nzL * ch, ny = nyL;
                    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
                    const double light = std::max(0.0, (-0.5 * nx - 0.6 * ny - 0.62 * nz) / len);
                    uint32_t base = colours[p.material];
                    if (p.material == kSkin && &p == &parts[2]) {
                        // The head: hair behind and on top, eyes in front.
                        if (lz < 0.1 || ly < -0.35) base = colours[kHair];
                        else if (lz > 0.75 && ly > -0.25 && ly < 0.0 && std::fabs(std::fabs(lx) - 0.38) < 0.12) base = Rgb(20, 16, 14);
                    }
                    if (p.material == kTunic && &p == &parts[5] && lz > 0.5 && lx > 0.2 && lx < 0.5 && ly < -0.4)
                        base = kGold;  // the tunic's collar fastening, on the front only
                    colour = Mix(0x000000, base, 0.42 + 0.58 * light);
                }
                if (bestZ < 1e9) {
                    ++hits;
                    r += (colour >> 16) & 255, g += (colour >> 8) & 255, b += colour & 255;
                }
            }
            if (hits >= 2) {
                // Never pure white: white is the sprite's transparent colour.
                c.set(px, py, Rgb(std::min(250, int(r / hits)), std::min(250, int(g / hits)), std::min(250, int(b / hits))));
            }
        }
    return WriteBmp24(path, c);
}

// ---- launcher ----------------------------------------------------------------

void Sky(Canvas& c, int h) {
    c.GradientRect(0, 0, c.width(), h, Rgb(40, 56, 96), Rgb(226, 170, 110));
    // Soft clouds: overlapping puffs at low opacity.
    for (int i = 0; i < 5; ++i) {
        const double cx = 80 + i * 170, cy = 110 + (i % 2) * 40;
        for (int k = 0; k < 5; ++k)
            c.FillEllipse(cx + (k - 2) * 26, cy - (k % 2) * 6, 40 - std::abs(k - 2) * 6, 10 + (k % 2) * 4,
                          Rgb(250, 226, 200), 0.16);
    }
}

bool WriteMenuPictures(const fs::path& dir) {
    // The menu picture, per language: sky, the site's roofs, a terrace where
    // the five pillars of the menu stand.
    for (int lang = 0; lang < 2; ++lang) {
        Canvas c(800, 600, 0);
        Sky(c, 420);
        Gate(c, 400, 400, 80, Rgb(60, 30, 26), Rgb(90, 54, 40));
        for (int side = -1; side <= 1; side += 2) {
            c.FillRect(400 + side * 270 - 60, 330, 120, 70, Rgb(96, 60, 44));
            Roof(c, 400 + side * 270, 330, 90, 40, Rgb(60, 30, 26));
        }
        c.GradientRect(0, 400, 800, 200, Rgb(120, 104, 86), Rgb(60, 50, 42));
        c.Grain(uint32_t(0x3E1 + lang), 8);
        for (int y = 420; y < 600; y += 36) c.FillRect(0, y, 800, 1, Rgb(70, 60, 50));
        c.FillRect(0, 0, 800, 78, Mix(kLacquerDark, 0x000000, 0.2));
        c.FillRect(0, 78, 800, 2, kGold);
        const bool vi = lang == 0;
        DrawTextCentred(c, 0, 800, 34, vi ? "Di tích Kelmora" : "The Kelmora Heritage Site", Style(30, kGold, true));
        DrawTextCentred(c, 0, 800, 62, vi ? "Tham quan ba chiều một quần thể kiến trúc cổ" : "A walk in three dimensions through an old temple complex",
                        Style(14, kParchment));
        if (!WriteBmp24(dir / (vi ? "tranggocvn.bmp" : "tranggoc.bmp"), c)) return false;
    }
    // The five pillars, one sheet per face; each button shows its own part.
    struct Pillar {
        int x, y, w, h;
        const char* vi1;
        const char* vi2;
        const char* en;
        int icon;
    } const pillars[] = {
        {6, 43, 75, 127, "Tham", "quan", "Tour", 0},     {127, 30, 71, 140, "Tìm", "hiểu", "Learn", 1},
        {246, 17, 79, 153, "Hướng", "dẫn", "Help", 2},   {367, 26, 77, 144, "Giới", "thiệu", "About", 3},
        {488, 36, 73, 133, "Thoát", "", "Exit", 4},
    };
    for (int state = 0; state < 3; ++state) {
        Canvas sheet(570, 180, Rgb(60, 50, 42));
        for (const Pillar& p : pillars) {
            Canvas face = LacquerFace(p.w, p.h, state, [&](Canvas& f, int dy, uint32_t ink) {
                const double cx = p.w / 2.0, cy = 30 + dy;
                switch (p.icon) {
                    case 0: IconHouse(f, cx, cy, 17, ink); break;
                    case 1:  // a book
                        f.FillPolygon({{cx - 18, cy - 10}, {cx - 1, cy - 6}, {cx - 1, cy + 12}, {cx - 18, cy + 8}}, ink);
                        f.FillPolygon({{cx + 18, cy - 10}, {cx + 1, cy - 6}, {cx + 1, cy + 12}, {cx + 18, cy + 8}}, ink);
                        break;
                    case 2: DrawTextCentred(f, 0, p.w, int(cy), "?", Style(30, ink, true)); break;
                    case 3: DrawTextCentred(f, 0, p.w, int(cy), "i", Style(30, ink, true)); break;
                    default:  // a door ajar
                        f.FillRect(int(cx - 11), int(cy - 14), 22, 28, ink);
                        f.FillPolygon({{cx - 8, cy - 12}, {cx + 6, cy - 16}, {cx + 6, cy + 16}, {cx - 8, cy + 12}}, kLacquerDark);
                        break;
                }
                const int ty = p.h - 58 + dy;
                Label(f, 0, p.w, ty, p.vi1, 13, ink, true, Rgb(30, 4, 2));
                if (*p.vi2) Label(f, 0, p.w, ty + 16, p.vi2, 13, ink, true, Rgb(30, 4, 2));
                Label(f, 0, p.w, p.h - 14 + dy, p.en, 10, Mix(ink, kParchment, 0.4), false, Rgb(30, 4, 2));
            });
            sheet.Paste(face, p.x, p.y);
        }
        if (!WriteBmp24(dir / ("Nut0" + std::to_string(state + 1) + ".bmp"), sheet)) return false;
    }
    // Language buttons: English in the top half, Vietnamese in the bottom;
    // the second file is the selected face (the menu never shows the third).
    for (int state = 0; state < 3; ++state) {
        Canvas c(103, 35, 0);
        for (int half = 0; half < 2; ++half) {
            const bool lit = state == 1;
            Canvas f = LacquerFace(103, 17, lit ? 2 : 0, [&](Canvas& g, int, uint32_t ink) {
                if (lit) g.FillEllipse(9, 8.5, 3.5, 3.5, kGoldLight);
                Label(g, 6, 97, 8, half == 0 ? "English" : "Tiếng Việt", 11, lit ? ink : Mix(ink, kLacquer, 0.3), true, Rgb(30, 4, 2));
            });
            c.Paste(f, 0, half * 18);
        }
        c.FillRect(0, 17, 103, 1, kGoldDark);
        if (!WriteBmp24(dir / ("VnEn" + std::to_string(state + 1) + ".bmp"), c)) return false;
    }
    if (!WriteTextButton(dir, "config", 90, 26, "Cấu hình", "Setup")) return false;

    // The exit question and the tour dialog.
    Canvas q(185, 68, 0);
    Parchment(q, 0x0E51);
    q.Bevel(0, 0, 185, 68, 2, kGold, kGoldDark);
    DrawTextCentred(q, 0, 185, 11, "Thoát chương trình?", Style(12, kInk, true));
    DrawTextCentred(q, 0, 185, 24, "Quit the program?", Style(10, kInk));
    if (!WriteBmp24(dir / "Question.bmp", q) || !WriteTextButton(dir, "Yes", 69, 30, "Có", "Yes") ||
        !WriteTextButton(dir, "No", 69, 30, "Không", "No"))
        return false;
    Canvas sm(200, 100, 0);
    Parchment(sm, 0x5A);
    sm.Bevel(0, 0, 200, 100, 2, kGold, kGoldDark);
    DrawTextCentred(sm, 0, 200, 92, "Tham quan \xC2\xB7 Tour", Style(9, kInk));
    return WriteBmp24(dir / "Sm.bmp", sm) && WriteTextButton(dir, "Single", 146, 30, "Một người", "One visitor") &&
           WriteTextButton(dir, "Multi", 146, 30, "Nhiều người", "Shared visit");
}

bool WriteTextPagePictures(const fs::path& dir, bool vi) {
    Canvas c(800, 600, 0);
    Parchment(c, vi ? 0x71E : 0x71F);
    c.Bevel(8, 8, 784, 584, 3, kGoldDark, Rgb(120, 90, 50));
    c.FillRect(0, 0, 800, 26, kLacquerDark);
    c.FillRect(0, 26, 800, 2, kGold);
    DrawText(c, 20, 19, vi ? "Tìm hiểu về di tích" : "About the site", Style(14, kGold, true));
    // The scroll ends on the left: a painted column beside the page area.
    c.FillRect(24, 90, 96, 430, Mix(kLacquer, kParchment, 0.1));
    c.Bevel(24, 90, 96, 430, 2, kGold, kGoldDark);
    Gate(c, 72, 300, 18, kGold, Mix(kGold, kLacquer, 0.5));
    DrawTextCentred(c, 24, 96, 340, "Kelmora", Style(13, kGold, true));
    c.FillRect(140, 88, 620, 2, Rgb(150, 110, 60));
    c.FillRect(140, 520, 620, 2, Rgb(150, 110, 60));
    if (!WriteBmp24(dir / "Timhieu.bmp", c)) return false;
    struct Tab {
        const char* name;
        const char* vi;
        const char* en;
    } const tabs[] = {{"LichSu", "Lịch sử", "History"}, {"KTruc", "Kiến trúc", "Architecture"}, {"HocTap", "Học tập", "Learning"}};
    for (const Tab& t : tabs)
        if (!WriteTextButton(dir, t.name, 125, 40, vi ? t.vi : t.en, "")) return false;
    return WriteTextButton(dir, "Prev", 60, 36, vi ? "Trước" : "Back", "") &&
           WriteTextButton(dir, "Next", 60, 36, vi ? "Sau" : "Next", "") &&
           WriteTextButton(dir, "Home", 80, 36, vi ? "Trở về" : "Menu", "");
}

bool WriteAboutAndHelp(const fs::path& dir) {
    Canvas about(800, 600, 0);
    Parchment(about, 0xAB0);
    about.Bevel(8, 8, 784, 584, 3, kGoldDark, Rgb(120, 90, 50));
    about.FillRect(100, 80, 600, 2, Rgb(150, 110, 60));
    about.FillRect(100, 520, 600, 2, Rgb(150, 110, 60));
    DrawTextCentred(about, 0, 800, 50, "Kelmora 3D", Style(26, kLacquer, true));
    Gate(about, 60, 560, 14, kLacquer, Mix(kLacquer, kParchment, 0.5));
    Gate(about, 740, 560, 14, kLacquer, Mix(kLacquer, kParchment, 0.5));
    if (!WriteBmp24(dir / "About.bmp", about)) return false;
    if (!WriteTextButton(dir, "AbHome", 80, 36, "Trở về", "Menu") || !WriteTextButton(dir, "AbPrev", 60, 36, "Trang 1", "Page 1") ||
        !WriteTextButton(dir, "AbNext", 60, 36, "Trang 2", "Page 2"))
        return false;
    Canvas help(800, 600, 0);
    Parchment(help, 0x4E1);
    help.Bevel(8, 8, 784, 584, 3, kGoldDark, Rgb(120, 90, 50));
    // The keys, drawn beside the text.
    help.FillRect(636, 40, 2, 440, Rgb(150, 110, 60));
    const char* const keys[] = {"\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x90", "\xE2\x86\x92", "Ctrl", "Tab", "Esc"};
    for (int i = 0; i < 7; ++i) {
        const int x = 660 + (i % 2) * 60, y = 60 + (i / 2) * 70;
        help.FillRoundRect(x, y, 50, 44, 6, Rgb(90, 80, 70));
        help.FillRoundRect(x + 3, y + 2, 44, 36, 5, Rgb(230, 222, 205));
        DrawTextCentred(help, x + 3, 44, y + 19, keys[i], Style(i < 4 ? 20 : 12, kInk, true));
    }
    return WriteBmp24(dir / "huongdan.bmp", help) && WriteTextButton(dir, "Huongdan", 80, 40, "Trở về", "Back");
}

bool WriteKlLogo(const fs::path& dir) {
    Canvas c(640, 480, 0);
    c.GradientRect(0, 0, 640, 480, Rgb(30, 8, 6), Rgb(8, 2, 2));
    c.Bevel(150, 110, 340, 260, 3, kGold, kGoldDark);
    c.FillRect(160, 120, 320, 240, 0);
    DrawTextCentred(c, 0, 640, 60, "KELMORA 3D", Style(32, kGold, true));
    DrawTextCentred(c, 0, 640, 420, "Nhấn Esc để bỏ qua \xC2\xB7 Press Esc to skip", Style(13, kParchment));
    return WriteBmp24(dir / "kllogo.bmp", c);
}

}  // namespace

bool WriteInterfacePictures(const fs::path& programDir) {
    return WriteCursors(programDir) && WriteSplash(programDir) && WriteTaskbar(programDir / "mfc") &&
           WriteStele(programDir / "mfc" / "dialog");
}

bool WriteFigureSprites(const fs::path& programDir) {
    for (int k = 0; k < 8; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "Zerin%02d.bmp", k + 1);
        if (!WriteSprite(programDir / "Nguoi" / name, k)) return false;
    }
    return true;
}

bool WriteLauncherPictures(const fs::path& klData) {
    return WriteKlLogo(klData) && WriteMenuPictures(klData) && WriteTextPagePictures(klData / "TimhieuV", true) &&
           WriteTextPagePictures(klData / "TimhieuE", false) && WriteAboutAndHelp(klData);
}

void DrawIntroFrame(Canvas& f, int index, int count) {
    // The gate rises out of the dark, the name fades in, then the roofs
    // catch the light.
    const double t = count > 1 ? double(index) / (count - 1) : 1.0;
    f.GradientRect(0, 0, f.width(), f.height(), Mix(0x000000, Rgb(40, 56, 96), t), Mix(0x000000, Rgb(226, 170, 110), t));
    const double rise = std::min(1.0, t * 1.6);
    const uint32_t roof = Mix(Rgb(20, 10, 8), kGold, std::clamp((t - 0.5) * 2, 0.0, 1.0));
    Gate(f, 160, 200 + (1 - rise) * 120, 44, roof, Mix(Rgb(40, 24, 18), Rgb(110, 70, 50), t));
    f.GradientRect(0, 200 + int((1 - rise) * 120), f.width(), 40, Rgb(90, 78, 64), Rgb(50, 42, 36));
    const double name = std::clamp((t - 0.35) * 3, 0.0, 1.0);
    if (name > 0) {
        DrawTextCentred(f, 0, f.width(), 48, "KELMORA", Style(30, Mix(Rgb(40, 20, 10), kGoldLight, name), true));
        DrawTextCentred(f, 0, f.width(), 80, "Di tích \xC2\xB7 Heritage site", Style(13, Mix(Rgb(40, 20, 10), kParchment, name)));
    }
}

}  // namespace mkcd
