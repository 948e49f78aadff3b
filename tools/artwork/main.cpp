// zelnar_artwork: redraws every picture the deal browser and the updater carry.
//
//   zelnar_artwork <outdir> [--sheet <file.png>] [--plain]
//
// Writes the files that zelnar2/artwork/images and torvek/resources hold (redraw.sh copies them
// there). --sheet also writes a contact sheet of what was written, decoded back from the files;
// --plain also writes a non-interlaced twin "<name>.plain.png" of each interlaced PNG.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include "tools/artwork/ContactSheet.h"
#include "tools/artwork/Fonts.h"
#include "tools/artwork/GifWriter.h"
#include "tools/artwork/Pictures.h"
#include "tools/artwork/PngWriter.h"

namespace {

using namespace artdraw;

enum class Kind { kPng, kInterlacedPng, kJpeg };

struct Still {
  QString file;
  Kind kind;
  QString sheetLabel;
  // Runs when the loop in Run reaches this entry, not when the table is built.
  std::function<QImage()> draw;
};

// Replaces an existing file. Throws on failure or a short write, which ends the whole run through
// main with exit code 1; files written earlier stay.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

// JPEG has no alpha, so the image goes through RGB32 first; the pictures sent here are filled with
// an opaque colour from the start.
QByteArray EncodeJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.setProgressiveScanWrite(false);  // baseline: the tile and splash expect it
  writer.setOptimizedWrite(false);
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
    throw std::runtime_error("jpeg: " + writer.errorString().toStdString());
  }
  return bytes;
}

// Returns 2 for bad arguments, before anything is written, and 0 when all is done; later failures
// reach main as exceptions. Each still is read back from disk right after writing, even when no
// sheet was asked for.
int Run(const QStringList& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: zelnar_artwork <outdir> [--sheet <file.png>] [--plain]\n");
    return 2;
  }
  const QDir out(args[1]);
  QString sheetPath;
  bool plain = false;
  for (int i = 2; i < args.size(); ++i) {
    // As the last argument --sheet has no value, so it falls through to the unknown-argument
    // error.
    if (args[i] == "--sheet" && i + 1 < args.size()) {
      sheetPath = args[++i];
    } else if (args[i] == "--plain") {
      plain = true;
    } else {
      std::fprintf(stderr, "zelnar_artwork: unknown argument %s\n", qPrintable(args[i]));
      return 2;
    }
  }
  if (!QDir().mkpath(out.path())) throw std::runtime_error("cannot create the output folder");

  // Has to outlive the table below, whose drawing functions hold it by reference.
  const Faces faces = LoadFaces();
  // One row per picture: file name, encoding, sheet label and drawing function. Files are written
  // and sheet entries collected in this order, with the animated button added after them.
  const std::vector<Still> stills = {
      {"ITEMBAK.png", Kind::kPng, "ITEMBAK\n(= popup Image1)",
       [&] { return DrawItemBack(faces, false); }},
      {"ITEMBAK2.png", Kind::kPng, "ITEMBAK2", [&] { return DrawItemBack(faces, true); }},
      {"HOMEBAK.jpg", Kind::kJpeg, "HOMEBAK", [&] { return DrawHomeBack(faces, false); }},
      {"HOMEBAK2.jpg", Kind::kJpeg, "HOMEBAK2", [&] { return DrawHomeBack(faces, true); }},
      {"HOMEBAK1.png", Kind::kInterlacedPng, "HOMEBAK1\n(interlaced)",
       [] { return DrawHomeStrip(); }},
      {"BUT1.png", Kind::kInterlacedPng, "BUT1\n(interlaced)",
       [&] { return DrawTileButton(faces, false); }},
      {"BUT2.png", Kind::kInterlacedPng, "BUT2\n(interlaced)",
       [&] { return DrawTileButton(faces, true); }},
      {"C1.png", Kind::kPng, "C1", [&] { return DrawBuyButton(faces, false); }},
      {"C2.png", Kind::kPng, "C2", [&] { return DrawBuyButton(faces, true); }},
      {"D1.png", Kind::kPng, "D1", [&] { return DrawCloseButton(faces, false); }},
      {"D2.png", Kind::kPng, "D2", [&] { return DrawCloseButton(faces, true); }},
      {"splash.jpg", Kind::kJpeg, "splash\n(frmLoad Image1)", [&] { return DrawSplash(faces); }},
      {"Zelnar2.png", Kind::kPng, "deal browser icon", [&] { return DrawZelnarIcon(faces); }},
      {"Torvek.png", Kind::kPng, "updater icon", [] { return DrawTorvekIcon(); }},
  };

  std::vector<SheetEntry> sheet;
  for (const Still& s : stills) {
    const QImage image = s.draw();
    const QString path = out.filePath(s.file);
    WriteFile(path, s.kind == Kind::kJpeg ? EncodeJpeg(image)
                                          : EncodePng(image, s.kind == Kind::kInterlacedPng));
    if (plain && s.kind == Kind::kInterlacedPng) {
      // replace changes the string it is called on, hence the copy: BUT1.png becomes
      // BUT1.plain.png while s.file stays as it is.
      WriteFile(out.filePath(QString(s.file).replace(".png", ".plain.png")),
                EncodePng(image, false));
    }
    // A file that cannot be decoded gives a null QImage here, not an exception.
    sheet.push_back({s.sheetLabel, QImage(path)});
  }

  const std::vector<GifFrame> frames = DrawChatButton(faces);
  const QString gifPath = out.filePath("chat.gif");
  WriteFile(gifPath, EncodeGif(frames));
  QImageReader gif(gifPath);
  // Reads until the decoder has no further frame, so the entries come from the file and not from
  // the list above. After read(), nextImageDelay gives the delay in milliseconds, hence the
  // division by 1000.
  for (int i = 1; gif.canRead(); ++i) {
    const QImage frame = gif.read();
    sheet.push_back({QString("chat button (popup Image5) frame %1 of 7, shown %2 s")
                         .arg(i)
                         .arg(gif.nextImageDelay() / 1000.0, 0, 'f', 2),
                     frame});
  }

  if (!sheetPath.isEmpty()) {
    const QImage image =
        ContactSheet(sheet, "Zelnar artwork: each picture decoded from its file, at 1:1 and at 3x");
    WriteFile(sheetPath, EncodePng(image, false));
  }
  return 0;
}

}  // namespace

// The platform must be chosen before QGuiApplication is built, because its constructor loads the
// platform plugin. A value already set in the environment wins.
int main(int argc, char** argv) {
  // Drawing needs fonts but no screen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    return Run(app.arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelnar_artwork: %s\n", e.what());
    return 1;
  }
}
