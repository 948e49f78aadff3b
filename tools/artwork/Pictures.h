#pragma once

#include <QImage>
#include <vector>

#include "tools/artwork/Fonts.h"
#include "tools/artwork/GifWriter.h"

namespace artdraw {

QImage DrawItemBack(const Faces& faces, bool soldOut);     // ITEMBAK, ITEMBAK2: 530 x 250
QImage DrawBuyButton(const Faces& faces, bool hover);      // C1, C2: 63 x 31
QImage DrawCloseButton(const Faces& faces, bool hover);    // D1, D2: 57 x 21
QImage DrawTileButton(const Faces& faces, bool hover);     // BUT1, BUT2: 82 x 29
QImage DrawHomeBack(const Faces& faces, bool soldOut);     // HOMEBAK, HOMEBAK2: 252 x 211
QImage DrawHomeStrip();                                    // HOMEBAK1: 250 x 25
std::vector<GifFrame> DrawChatButton(const Faces& faces);  // popup chat button: 77 x 19, 7 frames
QImage DrawSplash(const Faces& faces);                     // splash: 380 x 150
QImage DrawZelnarIcon(const Faces& faces);                 // deal browser icon: 48 x 48
QImage DrawTorvekIcon();                                   // updater icon: 48 x 48

}  // namespace artdraw
