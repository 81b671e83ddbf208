// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the skin pictures from their SVG sources and draws a contact sheet of all artwork,
// with the main window and the dialogs put together from their pictures. Built and run by
// scripts/render-artwork.sh; not part of the program.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>

namespace {

// Turns the project's SVG and PNG artwork into images and writes either skin PNGs or one sheet
// image, with root, set once by main from the first argument, as the base of every path read or
// written. Render loads one file, Bitmap picks a numbered picture and Keyed clears its key colour.
// Window and the three window functions paint pictures and texts onto a rendered skin at positions
// in dialog units, scaled by each window's factors. RenderSheet puts the composed windows at the
// top and every numbered picture below them in rows.
QString root;

// A PNG is loaded and brought to the same premultiplied format the SVG path yields; any other path
// is read as SVG and drawn at its default size onto a transparent image. An unreadable SVG gives a
// null image after a message, and an unreadable PNG gives a null image with no message.
QImage Render(const QString& path) {
    if (path.endsWith(".png")) {
        return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return {};
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage Bitmap(int number) {
    const QString stem = root + QStringLiteral("/resources/bitmaps/%1").arg(number);
    // The SVG wins when both sources exist; when neither exists the PNG path is tried and yields a
    // null image.
    return Render(QFileInfo::exists(stem + ".svg") ? stem + ".svg" : stem + ".png");
}

// The slider thumb's key colour is the pixel at (0, 0); it is drawn as transparent.
QImage Keyed(QImage image) {
    // The key is read before the conversion, then every pixel of the converted copy equal to it is
    // made fully transparent; the image is taken by value, so the caller's picture stays as it
    // was.
    const QRgb key = image.pixel(0, 0);
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == key) {
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    return image;
}

int RenderSkins() {
    // Each SVG in the sources folder becomes a PNG of the same base name; the RGB32 conversion
    // drops alpha, so transparent areas are saved opaque. The first picture that fails to render
    // or save stops the run with 1, and an empty folder returns 0.
    const QDir source(root + "/resources/images/src");
    for (const QString& name : source.entryList({"*.svg"}, QDir::Files)) {
        const QImage image = Render(source.filePath(name));
        const QString target =
            root + "/resources/images/" + QFileInfo(name).completeBaseName() + ".png";
        if (image.isNull() || !image.convertToFormat(QImage::Format_RGB32).save(target)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(target), image.width(), image.height());
    }
    return 0;
}

struct Placed {
    int number;
    double x, y;  // dialog units
};

// Scales dialog units to whole pixels; with the main window's factors 1.75 and 1.875, the point
// (8, 22) becomes (14, 41.25) and then (14, 41).
QPointF Units(double x, double y, double sx, double sy) {
    return {std::round(x * sx), std::round(y * sy)};
}

// A fresh font is set on every call, so no text depends on the size left by an earlier call; text
// is centred unless flags say otherwise.
void DrawText(QPainter& p, const QRectF& r, const QString& text, int px, QColor colour,
              int flags = Qt::AlignCenter) {
    QFont font("DejaVu Sans");
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, flags, text);
}

// A window put together from its skin and pictures; `hover` shows the hover pictures.
QImage Window(const QString& skin, const QList<Placed>& buttons, double sx, double sy) {
    QImage image = Render(root + "/resources/images/src/" + skin);
    QPainter p(&image);
    for (const Placed& b : buttons) {
        p.drawImage(Units(b.x, b.y, sx, sy), Bitmap(b.number));
    }
    return image;
}

QImage MainWindow(bool join, bool hover) {
    const double sx = 1.75, sy = 1.875;
    // The join flag picks both the button set and the layout below: the join view draws a list
    // header and returns early, the other goes on to the slider and time fields. Entries without a
    // hover choice look the same in both states.
    QList<Placed> buttons = {{join ? 357 : 267, 8, 22},
                             {join ? 359 : 360, 38, 22},
                             {hover ? 356 : 355, 428, 1},
                             {hover ? 354 : 353, 448, 1}};
    if (join) {
        buttons += {{hover ? 336 : 178, 120, 305},
                    {331, 169, 305},
                    {333, 216, 305},
                    {349, 266, 306},
                    {351, 310, 306},
                    {hover ? 339 : 295, 392, 335}};
    } else {
        buttons += {{hover ? 335 : 254, 194, 258},
                    {hover ? 345 : 326, 222, 258},
                    {348, 246, 259},
                    {hover ? 344 : 320, 249, 308},
                    {321, 269, 308},
                    {hover ? 338 : 186, 392, 335},
                    {hover ? 337 : 334, 192, 123}};
    }
    QImage image = Window("bk.svg", buttons, sx, sy);
    QPainter p(&image);
    const QColor text(208, 209, 210);
    DrawText(p, {282, 9, 84, 15}, "Donate", 12, Qt::white, Qt::AlignLeft);
    DrawText(p, {374, 9, 229, 21}, "How to use Trimbly", 12, Qt::white, Qt::AlignLeft);
    DrawText(p, {607, 9, 56, 19}, "Language", 12, Qt::white, Qt::AlignLeft);
    p.fillRect(QRectF(665, 6, 70, 22), QColor(64, 74, 87));
    DrawText(p, {669, 6, 66, 22}, "English", 12, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    if (join) {
        p.fillRect(QRectF(9, 71, 807, 488), QColor(29, 29, 29));
        p.fillRect(QRectF(9, 71, 807, 22), QColor(58, 66, 78));
        // The keyed bitmap is a strip of 16-pixel cells; hover takes the cell at x 32, otherwise
        // the one at x 16.
        p.drawImage(QPointF(12, 74), Keyed(Bitmap(292)).copy(hover ? 32 : 16, 0, 16, 16));
        DrawText(p, {60, 71, 300, 22}, "Source file", 12, Qt::white,
                 Qt::AlignLeft | Qt::AlignVCenter);
        DrawText(p, {686, 628, 133, 45}, "Merge", 14, Qt::white);
        return image;
    }
    DrawText(p, {91, 45, 660, 24}, "holiday-2024.mp4", 13, Qt::white);
    // Slider with the selected stretch from 25 % to 75 % and the thumb at 40 %.
    const QPointF slider = Units(6, 273, sx, sy);
    const QImage plain = Bitmap(306), active = Bitmap(307);
    // Pixel offsets inside the slider bitmap: the stretch runs from 203 to 599, so 396 pixels of
    // the active bitmap cover the plain one there, and the thumb is drawn at 316, 6 left of 322,
    // and 2 up.
    const int s = 6 + 197, e = 6 + 593, t = 6 + 316;
    p.drawImage(slider, plain);
    p.drawImage(slider + QPointF(s, 0), active.copy(s, 0, e - s, 36));
    p.drawImage(slider + QPointF(t - 6, -2), Keyed(Bitmap(hover ? 309 : 308)));
    DrawText(p, {563, 482, 80, 16}, "00:01:12.480", 12, text);
    DrawText(p, {654, 482, 110, 16}, "/ 00:03:01.200", 12, text);
    DrawText(p, {72, 562, 200, 17}, "Start point:", 12, Qt::white, Qt::AlignLeft);
    DrawText(p, {72, 594, 200, 17}, "End point:", 12, Qt::white, Qt::AlignLeft);
    for (const double y : {557.0, 589.0}) {
        p.fillRect(QRectF(275, y, 125, 25), QColor(64, 74, 87));
        DrawText(p, {275, y, 110, 25}, "00:00:45.000", 12, QColor(220, 221, 222));
    }
    DrawText(p, {569, 577, 98, 15}, "Clip length:", 12, Qt::white, Qt::AlignLeft);
    DrawText(p, {667, 577, 103, 15}, "00:01:30.000", 12, Qt::white, Qt::AlignLeft);
    DrawText(p, {686, 628, 140, 49}, "Convert", 14, Qt::white);
    if (!hover) {
        DrawText(p, {336, 306, 189, 30}, "Add", 14, QColor(208, 209, 210));
    }
    return image;
}

QImage SettingsDialog(bool hover) {
    QImage image = Window(
        "trimbly_bk.svg",
        {{hover ? 354 : 353, 297, 1}, {hover ? 366 : 365, 270, 302}, {hover ? 364 : 363, 292, 252}},
        1.5, 1.625);
    QPainter p(&image);
    DrawText(p, {15, 39, 240, 13}, "Choose a method", 11, Qt::white, Qt::AlignLeft);
    DrawText(p, {15, 343, 460, 32}, "If the direct cut gives a faulty file, use the indirect cut.",
             11, QColor(255, 156, 0), Qt::AlignLeft);
    p.fillRect(QRectF(37, 409, 399, 23), Qt::white);
    p.fillRect(QRectF(37, 453, 436, 23), Qt::white);
    DrawText(p, {405, 491, 75, 29}, "Start", 12, Qt::white);
    return image;
}

QImage ProgressDialog(bool hover) {
    QImage image = Window("converter_bk.svg",
                          {{hover ? 354 : 353, 296, 1}, {hover ? 370 : 369, 277, 91}}, 1.5, 1.625);
    QPainter p(&image);
    p.fillRect(QRectF(15, 60, 457, 23), QColor(29, 29, 29));
    p.fillRect(QRectF(15, 60, 200, 23), QColor(47, 128, 216));
    p.fillRect(QRectF(15, 114, 457, 23), QColor(29, 29, 29));
    p.fillRect(QRectF(15, 114, 90, 23), QColor(47, 128, 216));
    DrawText(p, {35, 148, 135, 17}, "Open the folder", 11, Qt::white);
    DrawText(p, {415, 148, 65, 26}, "Stop", 12, Qt::white);
    return image;
}

int RenderSheet(const QString& target) {
    // Numbers come from all file names in the bitmaps folder; a non-numeric name gives 0, and a
    // picture with both sources is listed twice, drawn from the SVG both times.
    QList<int> numbers;
    for (const QString& name : QDir(root + "/resources/bitmaps").entryList(QDir::Files)) {
        numbers += QFileInfo(name).completeBaseName().toInt();
    }
    std::sort(numbers.begin(), numbers.end());
    const int width = 826 * 2 + 30;
    QImage sheet(width, 2400, QImage::Format_RGB32);
    sheet.fill(QColor(120, 124, 130));
    QPainter p(&sheet);
    p.drawImage(QPointF(10, 10), MainWindow(false, false));
    p.drawImage(QPointF(846, 10), MainWindow(true, true));
    p.drawImage(QPointF(10, 700), SettingsDialog(false));
    p.drawImage(QPointF(506, 700), SettingsDialog(true));
    p.drawImage(QPointF(1002, 700), ProgressDialog(false));
    p.drawImage(QPointF(1002, 900), ProgressDialog(true));
    // Every picture at twice its size, on the colour it sits on.
    double x = 10, y = 1250, rowHeight = 0;
    for (const int number : numbers) {
        const QImage image = Bitmap(number);
        const bool big = image.width() > 300;
        // Only pictures up to 100 pixels wide are doubled. A row wraps when the next picture plus
        // a 10-pixel margin would pass the right edge; each step advances at least 94 pixels, and
        // the tallest picture sets where the next row starts.
        const double zoom = big ? 1 : (image.width() > 100 ? 1 : 2);
        const QSizeF size = QSizeF(image.size()) * zoom;
        if (x + size.width() + 10 > width) {
            x = 10;
            y += rowHeight + 30;
            rowHeight = 0;
        }
        p.fillRect(QRectF(QPointF(x, y), size), QColor(46, 53, 63));
        p.drawImage(QRectF(QPointF(x, y), size), image);
        DrawText(p, {x, y + size.height(), std::max(40.0, size.width()), 18},
                 QStringLiteral("%1 (%2x%3)").arg(number).arg(image.width()).arg(image.height()),
                 11, Qt::black, Qt::AlignLeft | Qt::AlignTop);
        x += std::max(size.width(), 80.0) + 14;
        rowHeight = std::max(rowHeight, size.height());
    }
    p.end();
    const int used = static_cast<int>(y + rowHeight + 40);
    // The sheet is cut to the rows used, but never past the 2400-pixel canvas; a failed save
    // returns 1.
    return sheet.copy(0, 0, width, std::min(used, sheet.height())).save(target) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object comes first, as text drawing needs it. Exit code 2 marks a wrong
    // call: too few arguments, an unknown mode, or sheet without an output path.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_artwork <root> skins | sheet <out.png>\n");
        return 2;
    }
    root = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    if (mode == "skins") {
        return RenderSkins();
    }
    if (mode == "sheet" && argc > 3) {
        return RenderSheet(QString::fromLocal8Bit(argv[3]));
    }
    return 2;
}
