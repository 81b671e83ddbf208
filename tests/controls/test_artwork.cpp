// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "app/program_folder.h"
#include "platform/bitmap_resource.h"
#include "platform/resource_ids.h"

namespace {

// Converts to RGB32 so that every pixel reads as an opaque 0xFFRRGGBB value, whatever format the
// pixmap was decoded in, and whole QRgb values can then be compared with a key.
QImage ImageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// A key-coloured picture must have no pixels blended with the key colour (they would show as
// a fringe once the key is masked out), and must show something besides the key.
void CheckKeyedPicture(const QImage& image, QRgb key, QRect area) {
    // Counts the pixels that are not the key, so a picture made only of the key colour fails at
    // the end.
    int shown = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Alpha is forced to 0xFF so that the comparison with the opaque key ignores any
            // transparency in the source.
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            if (pixel == key) {
                continue;
            }
            ++shown;
            // Adds up the differences of the three channels; every non-key pixel must be more than
            // 90 away. Example: with key 255,0,255, pixel 200,0,200 gives 55+0+55 = 110 and
            // passes, while 230,0,230 gives 50 and fails as a blend.
            const int distance = qAbs(qRed(pixel) - qRed(key)) + qAbs(qGreen(pixel) - qGreen(key)) +
                                 qAbs(qBlue(pixel) - qBlue(key));
            QVERIFY2(distance > 90,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3, blended with the key")
                                    .arg(x)
                                    .arg(y)
                                    .arg(pixel, 8, 16)));
        }
    }
    QVERIFY(shown > 0);
}

}  // namespace

class TestArtwork : public QObject {
    Q_OBJECT

  private slots:
    // Each entry of kBitmapSizes must load to a non-null pixmap whose device-independent size
    // equals the listed width and height, so a high-density pixmap still compares at its logical
    // size.
    void everyNumberLoadsAtItsSize() {
        for (const ArtworkSize& entry : kBitmapSizes) {
            const QPixmap pixmap = LoadBitmapResource(entry.number);
            // The failure message names the resource number that did not load.
            QVERIFY2(!pixmap.isNull(), qPrintable(QString::number(entry.number)));
            QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(entry.width, entry.height));
        }
    }

    // The list and the compiled-in files agree: no picture without a name, no name without one.
    void listMatchesCompiledFiles() {
        // A duplicate fails at once, because inserting it into the set would otherwise hide it.
        QSet<int> listed;
        for (const ArtworkSize& entry : kBitmapSizes) {
            QVERIFY2(!listed.contains(entry.number), "listed twice");
            listed.insert(entry.number);
        }
        QSet<int> compiled;
        for (const QString& name : QDir(QStringLiteral(":/bitmaps")).entryList(QDir::Files)) {
            // The number is the file name up to its first dot, so "137.png" gives 137; a name
            // without a leading number gives 0, which then makes the two sets differ.
            compiled.insert(name.section(QLatin1Char('.'), 0, 0).toInt());
        }
        QCOMPARE(compiled, listed);
    }

    // Number 1 has no artwork, so the loader must return a null pixmap.
    void numberWithoutArtworkGivesNull() { QVERIFY(LoadBitmapResource(1).isNull()); }

    void requestedSizeIsHonoured() {
        // An explicit size overrides the size the resource would otherwise have.
        const QPixmap pixmap = LoadBitmapResource(kBitmapCloseNormal, QSize(44, 26));
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(44, 26));
    }

    void sliderChannelsAreOpaque() {
        // Both channel pictures must be fully opaque; every seventh column is sampled, with every
        // row of it checked.
        for (const int number : {kSeekSliderChannel, kSeekSliderChannelActive}) {
            const QImage image = LoadBitmapResource(number).toImage();
            for (int x = 0; x < image.width(); x += 7) {
                for (int y = 0; y < image.height(); ++y) {
                    QCOMPARE(qAlpha(image.pixel(x, y)), 255);
                }
            }
        }
    }

    // The slider masks the thumb with the colour of its pixel at 0,0; also at twice the size,
    // as drawn on a high-density screen.
    void sliderThumbsKeyColourIsExact() {
        for (const int number : {kSeekSliderThumb, kSeekSliderThumbActive}) {
            for (const int scale : {1, 2}) {
                // Scale 1 asks for 13 by 36 and scale 2 for 26 by 72, so the key must survive
                // scaling too.
                const QImage image =
                    ImageOf(LoadBitmapResource(number, QSize(13 * scale, 36 * scale)));
                const QRgb key = 0xFF000000u | kSliderThumbKeyRgb;
                // The slider takes its key from pixel 0,0, so that pixel must be exactly the key
                // colour.
                QCOMPARE(image.pixel(0, 0), key);
                CheckKeyedPicture(image, key, image.rect());
            }
        }
    }

    void headerCheckCellsUseMagentaKey() {
        // The picture is a strip of square cells of kHeaderCheckImageSize pixels placed side by
        // side: cell 0 starts at x 0, cell 1 at x cell, cell 2 at x 2*cell.
        const QImage image = ImageOf(LoadBitmapResource(kBitmapHeaderCheckImages));
        const QRgb key = 0xFF000000u | kHeaderCheckKeyRgb;
        const int cell = kHeaderCheckImageSize;
        for (int y = 0; y < cell; ++y) {
            for (int x = 0; x < cell; ++x) {
                QCOMPARE(image.pixel(x, y), key);  // image 0 is empty
            }
        }
        // Cells 1 and 2 must each be cleanly keyed and must show something besides the key.
        CheckKeyedPicture(image, key, QRect(cell, 0, cell, cell));
        CheckKeyedPicture(image, key, QRect(2 * cell, 0, cell, cell));
        // Unchecked and checked differ.
        QVERIFY(image.copy(cell, 0, cell, cell) != image.copy(2 * cell, 0, cell, cell));
    }

    void hoverPicturesDifferFromNormal() {
        // Each pair holds two states of one button, and the two pictures must not be
        // pixel-identical.
        const int pairs[][2] = {{kBitmapCloseNormal, kBitmapCloseHover},
                                {kBitmapPlayNormal, kBitmapPlayHover},
                                {kBitmapConvertNormal, kBitmapConvertHover},
                                {kBitmapStartNormal, kBitmapStartHover},
                                {kBitmapProgressStopNormal, kBitmapProgressStopHover},
                                {kBitmapCutModeActive, kBitmapCutModeInactive}};
        for (const auto& pair : pairs) {
            // Both sides go through ImageOf, so only pixel content decides the comparison and a
            // difference of format alone does not.
            QVERIFY2(ImageOf(LoadBitmapResource(pair[0])) != ImageOf(LoadBitmapResource(pair[1])),
                     qPrintable(QString::number(pair[0])));
        }
    }

    void skinsLoadAtWindowSizes() {
        // LoadSkinPicture looks in ./images under the current directory first, so the directory is
        // changed here and restored at the end.
        const QString previous = QDir::currentPath();
        QTemporaryDir elsewhere;  // no ./images here: the built-in copies answer
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        for (const SkinSize& skin : kSkinSizes) {
            const QPixmap pixmap = LoadSkinPicture(QString::fromLatin1(skin.fileName));
            QVERIFY2(!pixmap.isNull(), skin.fileName);
            // Skins are compared by their pixel size, not by device-independent size.
            QCOMPARE(pixmap.size(), QSize(skin.width, skin.height));
        }
        QVERIFY(QDir::setCurrent(previous));
    }

    void imagesOfCurrentDirectoryWin() {
        const QString previous = QDir::currentPath();
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("images")));
        // A 7 by 5 red picture under the main window's skin name; getting 7 by 5 back shows that
        // the local file won over the built-in copy.
        QImage mine(7, 5, QImage::Format_RGB32);
        mine.fill(Qt::red);
        QVERIFY(mine.save(folder.filePath(QStringLiteral("images/bk.png"))));
        // A local file that is no picture falls back to the built-in copy.
        QFile broken(folder.filePath(QStringLiteral("images/converter_bk.png")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        QVERIFY(QDir::setCurrent(folder.path()));

        // The main window skin comes from the local images/bk.png written above.
        QCOMPARE(LoadSkinPicture(QString::fromLatin1(kSkinMainWindow)).size(), QSize(7, 5));
        // converter_bk.png exists locally but cannot be read, so the settings dialog skin falls
        // back to the built-in 486 by 527.
        QCOMPARE(LoadSkinPicture(QString::fromLatin1(kSkinSettingsDialog)).size(), QSize(486, 527));
        // The progress dialog skin has no local file, so the built-in size answers.
        QCOMPARE(LoadSkinPicture(QString::fromLatin1(kSkinProgressDialog)).size(), QSize(486, 180));
        // A name with neither a local nor a built-in copy gives a null pixmap.
        QVERIFY(LoadSkinPicture(QStringLiteral("missing.png")).isNull());
        QVERIFY(QDir::setCurrent(previous));
    }

    // An installed copy reads the skins of its data folder, after the current directory's.
    void programSkinsFolderComesAfterTheCurrentDirectory() {
        const QString previous = QDir::currentPath();
        // The program folders are global state, so they are saved here and put back before
        // returning.
        const ProgramFolders saved = CurrentProgramFolders();
        QTemporaryDir skins;
        QTemporaryDir current;
        // Writes a blue picture of the given width and height 3; the width marks which folder
        // answered.
        const auto write = [](const QString& path, int width) {
            QImage picture(width, 3, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            return picture.save(path);
        };
        // The skins folder gets the main window at width 9 and the progress dialog at width 11.
        QVERIFY(write(skins.filePath(QString::fromLatin1(kSkinMainWindow)), 9));
        QVERIFY(write(skins.filePath(QString::fromLatin1(kSkinProgressDialog)), 11));
        QVERIFY(QDir(current.path()).mkdir(QStringLiteral("images")));
        // The current directory's images folder gets only the main window, at width 4.
        QVERIFY(write(current.filePath(QStringLiteral("images/") + kSkinMainWindow), 4));
        ProgramFolders folders = saved;
        folders.skinsFolder = skins.path();
        SetProgramFolders(folders);
        QVERIFY(QDir::setCurrent(current.path()));

        // Width 4 means the current directory is searched before the skins folder.
        QCOMPARE(LoadSkinPicture(QString::fromLatin1(kSkinMainWindow)).size(), QSize(4, 3));
        // Width 11 means the skins folder is used when the current directory has no copy.
        QCOMPARE(LoadSkinPicture(QString::fromLatin1(kSkinProgressDialog)).size(), QSize(11, 3));
        // Neither folder has the settings dialog, so the built-in copy answers.
        QCOMPARE(LoadSkinPicture(QString::fromLatin1(kSkinSettingsDialog)).size(), QSize(486, 527));

        SetProgramFolders(saved);
        QVERIFY(QDir::setCurrent(previous));
    }
};

QTEST_MAIN(TestArtwork)
#include "test_artwork.moc"
