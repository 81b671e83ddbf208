// SPDX-License-Identifier: GPL-3.0-or-later
// Renders every custom control in its key states to PNG files, for review by eye. Run by
// scripts/snapshots.sh on the offscreen platform: trimbly-snapshots <output folder>. The mouse
// states are reached with the window system's mouse events, as a user would reach them.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <cstdio>
#include <functional>
#include <utility>

#include "controls/checkable_list.h"
#include "controls/control_constants.h"
#include "controls/link_label.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "controls/spin_arrows.h"
#include "controls/time_edit.h"
#include "platform/resource_ids.h"

namespace {

// The main window's panel colours behind the controls.
const QColor kPanel(46, 53, 63);
// Also given to the link's Button palette role, so the link's background matches the window behind
// it.
const QColor kLinkPanel(62, 72, 82);
const QColor kListBackground(29, 29, 29);
// The gap around each control in its Stage, and the spacing on the contact sheet.
constexpr int kMargin = 8;

// Set by main before any group runs; Save and ContactSheet write into it.
QString outputFolder;
// Incremented by every unreached state, unshown window and failed write; main exits 1 when it is
// not zero.
int failures = 0;
// Each picture saved so far, in order of saving; ContactSheet lays them out in that order.
QList<std::pair<QString, QImage>> saved;

// A picture of a state that was not reached would mislead the reviewer.
void Expect(bool reached, const char* state) {
    // The failure is only counted and reported, so the picture is still saved and every group runs
    // to the end.
    if (!reached) {
        std::fprintf(stderr, "state not reached: %s\n", state);
        ++failures;
    }
}

// A window of the panel colour holding one control at (kMargin, kMargin).
struct Stage {
    // Parent of the control created for it, so the control is deleted along with the Stage.
    QWidget window;

    explicit Stage(QColor background = kPanel) {
        // Without filling the background, the Window colour of the palette would not be painted,
        // and the grab would not show the panel colour.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
    }
    void Show(QWidget* control) {
        control->move(kMargin, kMargin);
        // The window is made just large enough to hold the control with kMargin on each side.
        window.resize(control->width() + 2 * kMargin, control->height() + 2 * kMargin);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "window not shown\n");
            ++failures;
        }
    }
    void Save(const QString& name) {
        QTest::qWait(20);  // timers of the controls (hover) have run
        const QString path = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
        // The grab covers the whole window, margin and background included.
        const QImage image = window.grab().toImage();
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
            return;
        }
        // Only pictures that were written to disk go on the contact sheet.
        saved.append({name, image});
        std::printf("%s\n", qPrintable(path));
    }
    // The geometry is in window coordinates, so the centre can be used directly as a mouse
    // position on the window.
    QPoint Centre(QWidget* control) const { return control->geometry().center(); }
    // (1, 1) is in the margin, off the control, because the control starts at (kMargin, kMargin).
    void MouseAway() { QTest::mouseMove(&window, QPoint(1, 1)); }
};

void Buttons() {
    struct Case {
        const char* name;
        int hover;
        int normal;
        QSize size;
        const char* caption;
    };
    const Case cases[] = {
        {"close", kBitmapCloseHover, kBitmapCloseNormal, {44, 26}, nullptr},
        {"play", kBitmapPlayHover, kBitmapPlayNormal, {19, 21}, nullptr},
        {"add", kBitmapAddHover, kBitmapAddNormal, {189, 111}, nullptr},
        {"convert", kBitmapConvertHover, kBitmapConvertNormal, {159, 49}, "&Convert"},
        {"start", kBitmapStartHover, kBitmapStartNormal, {75, 29}, "Start"},
    };
    for (const Case& c : cases) {
        Stage stage;
        auto* button = new SkinButton(&stage.window);
        button->resize(c.size);
        button->SetBitmaps(c.hover, c.normal, c.normal, c.hover);
        if (c.caption != nullptr) {
            button->setText(QString::fromUtf8(c.caption));
            button->SetTextDrawing(true,
                                   c.hover == kBitmapConvertHover ? QRect(1, 5, 136, 39) : QRect());
        }
        stage.Show(button);
        // The mouse is moved away first so that the normal picture is not taken while the button
        // is hovered.
        stage.MouseAway();
        Expect(!button->IsHovering(), "button normal");
        const QString name = QStringLiteral("button_%1_").arg(QLatin1String(c.name));
        stage.Save(name + QStringLiteral("normal"));
        QTest::mouseMove(&stage.window, stage.Centre(button));
        // The hover picture follows after the mouse has rested a moment.
        Expect(QTest::qWaitFor([button] { return button->IsHovering(); }, 1000), "button hover");
        stage.Save(name + QStringLiteral("hover"));
        QTest::mousePress(&stage.window, Qt::LeftButton, {}, stage.Centre(button));
        Expect(button->isDown(), "button pressed");
        stage.Save(name + QStringLiteral("pressed"));
        // Released after the pressed picture is saved, so the button does not stay down when its
        // stage is destroyed.
        QTest::mouseRelease(&stage.window, Qt::LeftButton, {}, stage.Centre(button));
    }
}

void Links() {
    Stage stage(kLinkPanel);
    stage.window.setFont(QFont(QStringLiteral("Sans Serif"), 9));
    auto* link = new LinkLabel(QStringLiteral("How to use this program"), &stage.window);
    QPalette palette = link->palette();
    palette.setColor(QPalette::Button, kLinkPanel);
    link->setPalette(palette);
    link->SetURL(QStringLiteral("https://trimbly.example.org/how-to"));
    // The opener is replaced by one that returns kShellOpenSucceeded and does nothing else; the
    // click below relies on it to reach the visited state.
    link->SetOpener([](const QString&) { return kShellOpenSucceeded; });
    stage.Show(link);
    stage.MouseAway();
    // A link lit by the window's first mouse event goes dark within its timer's period.
    Expect(QTest::qWaitFor([link] { return !link->IsOverControl(); }, 1000), "link normal");
    stage.Save(QStringLiteral("link_normal"));
    QTest::mouseMove(&stage.window, stage.Centre(link));
    Expect(link->IsOverControl(), "link hover");
    stage.Save(QStringLiteral("link_hover"));
    QTest::mouseClick(&stage.window, Qt::LeftButton, {}, stage.Centre(link));
    stage.MouseAway();
    // Two hover periods give the link's timer time to notice that the mouse has left.
    QTest::qWait(2 * kLinkHoverPeriodMs);
    Expect(link->IsVisited() && !link->IsOverControl(), "link visited");
    stage.Save(QStringLiteral("link_visited"));
}

void CheckList() {
    Stage stage;
    auto* list = new CheckableList(&stage.window);
    list->resize(520, 150);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, kListBackground);
    palette.setColor(QPalette::Text, Qt::white);
    list->setPalette(palette);
    auto* rows = new QStandardItemModel(0, 4, list);
    rows->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("File"),
                                     QStringLiteral("Extension"), QStringLiteral("Duration")});
    list->setModel(rows);
    const int widths[] = {45, 287, 90, 90};
    for (int column = 0; column < 4; ++column) {
        list->setColumnWidth(column, widths[column]);
    }
    list->InitHeaderCheckBox();
    const char* files[] = {"holiday.mp4", "interview.mkv", "clip.avi"};
    for (int row = 0; row < 3; ++row) {
        auto* number = new QStandardItem(QString::number(row + 1));
        number->setCheckable(true);
        // The middle row starts unticked, so the header's box is not ticked in the first picture.
        number->setCheckState(row == 1 ? Qt::Unchecked : Qt::Checked);
        rows->appendRow({number,
                         new QStandardItem(QStringLiteral("/home/user/Videos/") + files[row]),
                         new QStandardItem(QString::fromLatin1(files[row]).section('.', 1)),
                         new QStandardItem(QStringLiteral("00:01:30"))});
    }
    stage.Show(list);
    stage.Save(QStringLiteral("checklist_header_unticked"));
    CheckableHeader* header = list->HeaderCtrl();
    // The click lands 8 px into the first header section, at half the header's height.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 8, header->height() / 2));
    // Ticking the header box must also tick row 1, the row that started unticked.
    Expect(header->GetItemImage() == kHeaderImageChecked && list->GetCheck(1), "header box ticked");
    stage.Save(QStringLiteral("checklist_header_ticked"));
}

// Range 0 to 1000 with the thumb at 500 and the markers at 200 and 700, so the thumb sits between
// the two markers.
void SetUpMainSlider(SeekSlider* slider) {
    // As the main window sets up its seek slider.
    slider->LoadChannelBitmaps(kSeekSliderChannel, kSeekSliderChannelActive, false,
                               kKeyColourFromPixel, 0, 0);
    slider->LoadThumbBitmaps(kSeekSliderThumb, kSeekSliderThumbActive, true, kKeyColourFromPixel, 0,
                             0);
    slider->SetFocusRectDrawing(false);
    slider->SetRange(0, 1000);
    slider->SetPosition(500);
    slider->SetMargins(0, -2, 0, 0);
    slider->SetStartMarker(200);
    slider->SetEndMarker(700);
}

void Sliders() {
    struct Mode {
        const char* name;
        int mode;
    };
    // One picture for each marker mode, each on a fresh stage.
    for (const Mode& mode : {Mode{"none", kSliderMarkerNone}, Mode{"start", kSliderMarkerStart},
                             Mode{"end", kSliderMarkerEnd}}) {
        Stage stage;
        auto* slider = new SeekSlider(&stage.window);
        SetUpMainSlider(slider);
        slider->SetMarkerMode(mode.mode);
        stage.Show(slider);
        stage.Save(QStringLiteral("slider_markers_%1").arg(QLatin1String(mode.name)));
    }
    Stage stage;
    auto* slider = new SeekSlider(&stage.window);
    SetUpMainSlider(slider);
    slider->SetMarkerMode(kSliderMarkerEnd);
    stage.Show(slider);
    // Grab the thumb and drag it to the right.
    const QPoint on(kMargin + ValueToPixel(slider->Geometry(), 500),
                    kMargin + slider->height() / 2);
    QTest::mousePress(&stage.window, Qt::LeftButton, {}, on);
    // Moving 120 px while the button is held must put the slider into dragging.
    QTest::mouseMove(&stage.window, on + QPoint(120, 0));
    Expect(slider->IsDragging(), "slider dragging");
    stage.Save(QStringLiteral("slider_dragging"));
    QTest::mouseRelease(&stage.window, Qt::LeftButton, {}, on + QPoint(120, 0));
    // Switched off after the release, so the last picture shows a disabled slider with the thumb
    // where the drag left it.
    slider->EnableSlider(false);
    stage.Save(QStringLiteral("slider_switched_off"));
}

void TimeControls() {
    struct State {
        const char* name;
        int selected;
        bool enabled;
    };
    for (const State& state : {State{"plain", -1, true}, State{"selected_digit", 5, true},
                               State{"selected_digit_disabled", 5, false}}) {
        Stage stage;
        auto* time = new TimeEdit(&stage.window);
        time->resize(125, 25);
        // The main window's colours (0x00BBGGRR).
        time->SetColours(ColourFromColorref(0xDEDDDC), ColourFromColorref(0x574A40),
                         ColourFromColorref(0x433A33));
        time->SetPart(0, 1);
        time->SetPart(2, 23);
        time->SetPart(4, 45);
        time->SetPart(6, 678);
        time->setEnabled(state.enabled);
        stage.Show(time);
        // The selection is set after the control is shown.
        time->SetSelectedDigit(state.selected);
        stage.Save(QStringLiteral("time_%1").arg(QLatin1String(state.name)));
    }
}

void Spins() {
    struct State {
        const char* name;
        int up;
        int down;
    };
    // The arrow states are set directly, without mouse events, so no hover timing is involved.
    for (const State& state :
         {State{"idle", kSpinIdle, kSpinIdle}, State{"up_hover", kSpinHover, kSpinIdle},
          State{"down_pressed", kSpinIdle, kSpinPressed}}) {
        Stage stage;
        auto* spin = new SpinArrows(&stage.window);
        spin->resize(18, 23);
        spin->SetColours(ColourFromColorref(0xDEDDDC), ColourFromColorref(0x574A40),
                         ColourFromColorref(0x433A33));
        spin->SetStates(state.up, state.down);
        stage.Show(spin);
        stage.Save(QStringLiteral("spin_%1").arg(QLatin1String(state.name)));
    }
}

// All pictures on one sheet, each under its name and drawn twice as large.
void ContactSheet() {
    constexpr int kScale = 2;
    constexpr int kLabelHeight = 18;
    // The first pass sizes the sheet: the widest scaled picture, and the sum of label, scaled
    // picture and gap for each picture. Two 60x41 pictures give width 120 and height 2 * (18 + 82
    // + 8) = 216, so a sheet of 136 x 224.
    int width = 0;
    int height = 0;
    for (const auto& [name, image] : saved) {
        width = std::max(width, image.width() * kScale);
        height += kLabelHeight + image.height() * kScale + kMargin;
    }
    QImage sheet(width + 2 * kMargin, height + kMargin, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = kMargin;
    for (const auto& [name, image] : saved) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(kMargin, y, width, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         name);
        y += kLabelHeight;
        painter.drawImage(QRect(kMargin, y, image.width() * kScale, image.height() * kScale),
                          image);
        y += image.height() * kScale + kMargin;
    }
    // Painting is ended before the sheet is saved.
    painter.end();
    const QString path = QDir(outputFolder).filePath(QStringLiteral("contact_sheet.png"));
    if (!sheet.save(path)) {
        // Counted like the other failures, though without a message.
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // With no argument, the pictures go to "snapshots" under the current folder.
    outputFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("snapshots");
    if (!QDir().mkpath(outputFolder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(outputFolder));
        return 1;
    }
    // This order decides the order of saved, and so the layout of the contact sheet.
    const std::function<void()> groups[] = {Buttons, Links,        CheckList,
                                            Sliders, TimeControls, Spins};
    for (const auto& group : groups) {
        group();
    }
    ContactSheet();
    // The contact sheet is written even when states were missed; the exit code is what reports
    // them.
    return failures == 0 ? 0 : 1;
}
