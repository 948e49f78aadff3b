#pragma once

// The pictures the deal browser carries inside the program. Each is handed out as the bytes of a
// whole image file; callers decide how to decode and keep it (QImage::loadFromData, QMovie on a
// QBuffer). Decoded pictures may well be shared: the tiles decode their artwork once and share it
// among all of them, since none of them ever changes it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace artwork {

// Raised when no embedded picture carries the name asked for.
class ResourceNotFound : public std::runtime_error {
 public:
  explicit ResourceNotFound(const QString& name);
  const QString& Name() const { return name_; }

 private:
  QString name_;
};

// The picture of the resource type MYIMAGE called `name`, found without regard to letter case
// ("itembak" finds ITEMBAK). The names and what they hold:
//   BUT1, BUT2          tile button "去看看", normal / under the mouse: PNG 82x29, interlaced
//   C1, C2              popup buy button "参团", normal / under the mouse: PNG 63x31
//   D1, D2              popup close button "退出", normal / under the mouse: PNG 57x21
//   HOMEBAK, HOMEBAK2   tile background, in stock / sold out: baseline JPEG 252x211
//   HOMEBAK1            translucent strip under the tile's small texts: PNG 250x25, interlaced
//   ITEMBAK, ITEMBAK2   popup background, in stock / sold out: PNG 530x250
// Every PNG is RGBA. Raises ResourceNotFound for any other name.
QByteArray LoadArtwork(const QString& name);

// The MYIMAGE names, upper case, sorted.
QStringList ArtworkNames();

// The popup's background as stored with the popup window (shown until its stock is known):
// byte for byte the file that LoadArtwork("ITEMBAK") returns.
QByteArray PopupBackground();

// The popup's chat button "和我联系": an animated GIF89a, 77x19, 7 frames of 1.00, 0.50, 0.10,
// 0.10, 0.10, 0.10 and 1.00 s, looping forever, palette entry 65 transparent. Play it with QMovie.
QByteArray ChatButtonGif();

// The splash window's picture: a baseline JPEG, 380x150.
QByteArray SplashPicture();

}  // namespace artwork
