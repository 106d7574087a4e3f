// The pictures of the CD that are not textures of the site: the
// walkthrough's cursors, interface skins, splash screen and figure sprites,
// and every picture and button face of the launcher. Each writer reads its
// files back (media_draw.h) and returns false after naming the first file
// that failed.
#pragma once

#include <filesystem>

namespace mkcd {

// Into the walkthrough's folder: ConChuot.bmp, GetInfo.bmp, the splash pair,
// mfc\ (taskbar frame, mask, button faces), mfc\dialog\ (stele, mask,
// scroll-bar faces).
bool WriteInterfacePictures(const std::filesystem::path& programDir);

// Nguoi\Zerin01.bmp .. Zerin08.bmp: 128 x 256 on white, picture k showing the
// figure turned k x 45 degrees from "walking away" (01) towards "walking to
// the viewer" (05), turning to the viewer's left first.
bool WriteFigureSprites(const std::filesystem::path& programDir);

// Into KLData: menu pictures and faces, dialogs, text-page pictures and tabs
// per language, About and help pictures.
bool WriteLauncherPictures(const std::filesystem::path& klData);

// The frames of the launcher's introduction (320 x 240), for Logo.avi.
class Canvas;
void DrawIntroFrame(Canvas& frame, int index, int count);

}  // namespace mkcd
