// The launcher's compiled-in resources: its dialog templates, the About
// pages' texts (English, and Vietnamese in TCVN3) and the hand cursor shown
// over the buttons that lead somewhere.
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "resource.h"

namespace {

using namespace kl::rc;

// The hand: '#' outline, '.' white, anything else transparent; the hot
// spot is the fingertip.
const char* const kHand[32] = {
    "     ##                         ",
    "    #..#                        ",
    "    #..#                        ",
    "    #..#                        ",
    "    #..#                        ",
    "    #..###                      ",
    "    #..#..###                   ",
    "    #..#..#..##                 ",
    "    #..#..#..#.#                ",
    " ## #........#..#               ",
    "#..##...........#               ",
    "#...#...........#               ",
    " #..............#               ",
    "  #.............#               ",
    "  #............#                ",
    "   #...........#                ",
    "   #..........#                 ",
    "    #.........#                 ",
    "    #.........#                 ",
    "    ###########                 ",
};
// Column 5 of row 0 is the left of the two outline pixels that close the fingertip; a redrawn hand
// needs this pair moved with it.
constexpr int kHandHotX = 5, kHandHotY = 0;

// A 24-bit BMP file of the hand; the top-left colour (magenta) is the
// transparent one.
std::vector<BYTE> HandBitmap() {
    // BMP rows must fill a multiple of 4 bytes. 32 pixels of 3 bytes make 96, so no padding is
    // written; a width of 30 would give 90 and need 2 more bytes per row.
    constexpr int kSize = 32, kRow = kSize * 3;
    // 14 bytes of file header, 40 of info header and 96 * 32 = 3072 of pixels: 3126 bytes in all.
    std::vector<BYTE> file(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + kRow * kSize);
    BITMAPFILEHEADER fh{};
    // The two letters "BM" that open every BMP file, stored low byte first.
    fh.bfType = 0x4D42;
    fh.bfSize = DWORD(file.size());
    // The pixels follow the headers directly, because a 24-bit image has no palette.
    fh.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = kSize;
    // A positive height means that the rows are stored bottom-up, which the row address in the
    // loop below relies on.
    ih.biHeight = kSize;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    // The headers are copied in as bytes: the second one starts at offset 14, which is not aligned
    // for its DWORD fields.
    std::memcpy(file.data(), &fh, sizeof fh);
    std::memcpy(file.data() + sizeof fh, &ih, sizeof ih);
    for (int y = 0; y < kSize; ++y) {
        // The picture's top row goes last in the file: y = 0 lands 31 * 96 = 2976 bytes into the
        // pixels, y = 31 at their start.
        BYTE* row = file.data() + fh.bfOffBits + (kSize - 1 - y) * kRow;
        // Only the first 20 entries of kHand are written out. The other 12 are null pointers that
        // strlen must not see, so they are replaced by an empty, fully transparent line; a hand
        // with more rows needs this bound raised.
        const char* line = y < 20 ? kHand[y] : "";
        for (int x = 0; x < kSize; ++x) {
            const char c = x < int(std::strlen(line)) ? line[x] : ' ';
            // '#' gives 0, 0, 0 (black), '.' gives 255, 255, 255 (white), and anything else 255,
            // 0, 255 (magenta). The first character of kHand's first row must stay a blank, since
            // that pixel supplies the transparent colour.
            const BYTE blue = c == '#' ? 0 : 255, green = c == '.' ? 255 : 0, red = c == '#' ? 0 : 255;
            // 24-bit BMP pixels are stored blue, green, red.
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
    return file;
}

// A class id in braces, where a dialog template normally has a window class name, asks for an
// ActiveX control.
constexpr const char* kPlayerClass = "{22D6F312-B0F6-11D0-94AB-0080C74C7E95}";

}  // namespace

// Fills each template in a local variable and registers it under its id. One picture template,
// left unchanged between the calls, serves five ids, so an edit to it reaches all five dialogs.
void RegisterLauncherResources() {
    // The menu: a plain popup the size of the screen, with the player.
    kl::DialogTemplate menu;
    menu.style = WS_POPUP | DS_SETFONT;
    // Sizes are in dialog units, not pixels. The player is centred: (320 - 160) / 2 = 80 across
    // and (240 - 120) / 2 = 60 down.
    menu.cx = 320;
    menu.cy = 240;
    menu.items = {CONTROL("", IDC_PLAYER, kPlayerClass, WS_TABSTOP, 80, 60, 160, 120)};
    kl::RegisterDialogResource(IDD_CDMENU_DIALOG, menu);

    // The exit question and the tour choice: pictures without controls.
    kl::DialogTemplate picture;
    picture.style = WS_POPUP | DS_SETFONT;
    picture.cx = 100;
    picture.cy = 40;
    kl::RegisterDialogResource(IDD_QUESTION, picture);
    kl::RegisterDialogResource(IDD_TOUR, picture);
    // About and help: full-screen pictures.
    kl::RegisterDialogResource(IDD_ABOUT, picture);
    kl::RegisterDialogResource(IDD_HELP, picture);
    kl::RegisterDialogResource(IDD_TEXTPAGES, picture);

    kl::DialogTemplate quality;
    // DS_CENTER places the dialog, so no position is set here.
    quality.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION;
    quality.cx = 189;
    quality.cy = 141;
    // The literal is split after \xF9 because a hex escape takes every hex digit that follows:
    // "\xF9a" would be read as one oversized character. The same split is needed wherever a to f
    // or a digit follows an escape in the texts below.
    quality.caption = "L\xF9" "a ch\xE4n c\xCAu h\xD7nh";
    // The item texts are TCVN3 bytes, so the letters that appear depend on this font's character
    // layout.
    quality.faceName = "Glancer";
    quality.pointSize = 10;
    // WS_GROUP on the first radio button opens the group and WS_GROUP on OK ends it, so choosing
    // one of the four clears only the other three. The radio buttons stand 16 units apart, the
    // last ending at 94 + 14 = 108, inside the box that ends at 38 + 76 = 114.
    quality.items = {
        LTEXT("Ch\xE4n ch\xD5 \xAE\xE9 hi\xD3n th\xDE h\xD7nh \xB6nh (tu\xFA thu\xE9" "c v\xB5o c\xCAu h\xD7nh m\xB8y)\n"
              "     Ch\xD5 \xAE\xE9 hi\xD3n th\xDE c\xB5ng th\xCAp th\xD7 t\xE8" "c \xAE\xE9 v\xCF h\xD7nh c\xB5ng cao",
              IDC_QUALITY_TEXT, 7, 5, 175, 32),
        GROUPBOX("", IDC_STATIC, 7, 38, 175, 76),
        AUTORADIOBUTTON("T\xE8i thi\xD3u (kh\xABng c\xE3 card 3D)", IDC_QUALITY_MIN, 15, 46, 160, 14,
                        WS_GROUP | WS_TABSTOP),
        AUTORADIOBUTTON("Trung b\xD7nh (c\xE3 card 3D)", IDC_QUALITY_MEDIUM, 15, 62, 160, 14),
        AUTORADIOBUTTON("T\xE8t (c\xE3 card 3D)", IDC_QUALITY_GOOD, 15, 78, 160, 14),
        AUTORADIOBUTTON("R\xCAt t\xE8t (m\xB8y t\xE8" "c \xAE\xE9 cao v\xB5 c\xE3 card 3D)", IDC_QUALITY_MAX, 15, 94,
                        160, 14),
        DEFPUSHBUTTON("OK", IDOK, 37, 121, 50, 14, WS_GROUP),
        PUSHBUTTON("Cancel", IDCANCEL, 102, 121, 50, 14),
    };
    kl::RegisterDialogResource(IDD_QUALITY, quality);

    // Adjacent literals join without a separator, so each piece carries its own trailing space.
    // The closing line breaks leave an empty line before any text put after this one.
    kl::RegisterStringResource(IDS_ABOUT_PAGE1_EN,
                               "This CD-ROM takes you on a walk through Kelmora, a historic site built in the traditional "
                               "Vietnamese style, shown in real-time 3D: its gates and courtyards, the lotus pond, the pavilion, "
                               "the stele houses and the halls. Every building has its own text, narrators speak in front of the "
                               "places worth hearing about, and music plays as you walk. You may visit alone or share the visit "
                               "with others over a network. The CD-ROM was completed in 2026.\r\n\r\n");
    kl::RegisterStringResource(IDS_ABOUT_COMPANY_EN,
                               "Kelmora is the work of a small team of programmers, artists and writers who build virtual walks "
                               "through places of heritage, so that anyone can visit them from home and come to know their "
                               "history.");
    kl::RegisterStringResource(IDS_ABOUT_PAGE2_EN,
                               "The project team\r\n\r\nProgramming: the Kelmora developers\r\nModels and textures: the Kelmora "
                               "artists\r\nTexts and narration: the Kelmora writers\r\nMusic: the Kelmora musicians\r\n\r\nWe "
                               "thank everyone who lent us documents and photographs of the site, and the scholars who advised us "
                               "on its architecture and its history.");
    // The Vietnamese ids are the English ones plus 3, in the same order: page 1 is 2 and 5, page 2
    // is 3 and 6, the company text 4 and 7.
    kl::RegisterStringResource(IDS_ABOUT_PAGE1_VN,
                               "\xA7\xDC" "a CD-ROM n\xB5y \xAE\xAD" "a b\xB9n \xAEi th\xA8m Kelmora, m\xE9t di t\xDD" "ch x\xA9y "
                               "theo l\xE8i ki\xD5n tr\xF3" "c truy\xD2n th\xE8ng Vi\xD6t Nam, b\xBBng h\xD7nh \xB6nh ba chi\xD2u "
                               "th\xEAi gian th\xF9" "c: c\xE6ng v\xB5 s\xA9n, h\xE5 sen, g\xB8" "c, nh\xB5 bia v\xB5 c\xB8" "c "
                               "t\xDF" "a nh\xB5. M\xE7i c\xABng tr\xD7nh c\xE3 b\xB5i vi\xD5t ri\xAAng, l\xEAi thuy\xD5t minh "
                               "vang l\xAAn tr\xAD\xED" "c nh\xF7ng n\xACi \xAE\xB8ng nghe k\xD3, v\xB5 \xA9m nh\xB9" "c theo "
                               "b\xAD\xED" "c ch\xA9n b\xB9n. B\xB9n c\xE3 th\xD3 \xAEi m\xE9t m\xD7nh ho\xC6" "c c\xEFng "
                               "nhi\xD2u ng\xAD\xEAi qua m\xB9ng. \xA7\xDC" "a \xAE\xAD\xEE" "c ho\xB5n th\xB5nh n\xA8m "
                               "2026.\r\n\r\n");
    kl::RegisterStringResource(IDS_ABOUT_COMPANY_VN,
                               "Kelmora l\xB5 c\xABng tr\xD7nh c\xF1" "a m\xE9t nh\xE3m nh\xE1 l\xCBp tr\xD7nh vi\xAAn, h\xE4" "a "
                               "s\xDC v\xB5 ng\xAD\xEAi vi\xD5t, nh\xF7ng ng\xAD\xEAi d\xF9ng c\xB8" "c cu\xE9" "c tham quan "
                               "\xB6o qua c\xB8" "c di s\xB6n, \xAE\xD3 ai c\xF2ng c\xE3 th\xD3 \xAE\xD5n th\xA8m t\xF5 nh\xB5 "
                               "m\xD7nh v\xB5 hi\xD3u th\xAAm l\xDE" "ch s\xF6 c\xF1" "a ch\xF3ng.");
    kl::RegisterStringResource(IDS_ABOUT_PAGE2_VN,
                               "Nh\xE3m th\xF9" "c hi\xD6n\r\n\r\nL\xCBp tr\xD7nh: nh\xE3m ph\xB8t tri\xD3n Kelmora\r\nM\xAB "
                               "h\xD7nh v\xB5 ch\xCAt li\xD6u: c\xB8" "c h\xE4" "a s\xDC Kelmora\r\nB\xB5i vi\xD5t v\xB5 "
                               "thuy\xD5t minh: nh\xE3m bi\xAAn so\xB9n Kelmora\r\n\xA2m nh\xB9" "c: c\xB8" "c nh\xB9" "c s\xDC "
                               "Kelmora\r\n\r\nXin c\xB6m \xACn t\xCAt c\xB6 nh\xF7ng ng\xAD\xEAi \xAE\xB7 cho ch\xF3ng t\xABi "
                               "m\xAD\xEEn t\xAD li\xD6u v\xB5 \xB6nh v\xD2 di t\xDD" "ch, v\xB5 c\xB8" "c nh\xB5 nghi\xAAn "
                               "c\xF8u \xAE\xB7 g\xE3p \xFD v\xD2 ki\xD5n tr\xF3" "c v\xB5 l\xDE" "ch s\xF6 c\xF1" "a n\xE3.");

    // The base letters TCVN3 letters are measured with: the letter at
    // position i of string 8 has the base letter at position i of string 9.
    kl::RegisterStringResource(IDS_LETTERS, "\xA7\xAE\xA2\xA1\xA3\xA4\xA5\xA6\xB5\xB8\xB9\xB6\xB7\xC7\xCA\xCB"
                               "\xC8\xC9\xBB\xBE\xC6\xBC\xBD\xA9\xA8\xCC\xD0\xD1\xCE\xCF\xD2\xD5"
                               "\xD6\xD3\xD4\xAA\xD7\xDD\xDE\xD8\xDC\xDF\xE3\xE4\xE1\xE2\xE5\xE8"
                               "\xE9\xE6\xE7\xEA\xED\xEE\xEB\xEC\xAB\xAC\xEF\xF3\xF4\xF1\xF2\xF5"
                               "\xF8\xF9\xF6\xF7\xAD\xFA\xFD\xFE\xFB\xFC");
    // Position 0 pairs \xA7 with D and position 8 pairs \xB5 with a. A letter added to one string
    // alone would shift every pair after it.
    kl::RegisterStringResource(IDS_BASE_LETTERS, "DdAAEOOUaaaaaaaaaaaaaaaaaeeeeeeeeeeeiiiiiooooooooooooooooouuuuuuuuuuuyyyyy");

    // Static, so the bytes outlive this call and the pointer registered below stays valid for the
    // run.
    static const std::vector<BYTE> hand = HandBitmap();
    // The hot spot is passed separately because a BMP file has no field for it.
    kl::RegisterCursorResource(MAKEINTRESOURCE(IDC_HANDCURSOR), hand.data(), hand.size(), kHandHotX, kHandHotY);
}
