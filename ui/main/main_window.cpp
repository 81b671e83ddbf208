// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "app/language_texts.h"
#include "app/program_folder.h"
#include "app/settings_file.h"
#include "controls/checkable_list.h"
#include "controls/control_constants.h"
#include "controls/link_label.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "controls/time_edit.h"
#include "platform/bitmap_resource.h"
#include "platform/desktop_services.h"
#include "platform/dialog_units.h"
#include "platform/message_box.h"
#include "platform/resource_ids.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/output_choice.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/main/startup_timing.h"
#include "ui/session/cut_list_model.h"
#include "ui/session/cut_session.h"
#include "ui/session/job_runner.h"
#include "ui/session/join_list_model.h"
#include "ui/session/preview_controller.h"

namespace {

// Chooses which widget CreateControls builds for a template entry; Label and CentredLabel differ
// only in their alignment.
enum class ControlKind {
    Button,
    Label,
    CentredLabel,
    Link,
    LanguageList,
    Preview,
    List,
    Slider,
    Edit
};

// One entry of kMainControls. Its rectangle is turned into pixels with the window's dialog font,
// and its id becomes the widget's object name, which Control, Button and Label search by.
struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, width, height;  // dialog units
    const char* caption;
};

// Template 102, in the order of its controls (later ones lie on top).
constexpr ControlTemplate kMainControls[] = {
    {kIdCutMode, ControlKind::Button, 8, 22, 16, 15, "视频剪切"},
    {kIdJoinMode, ControlKind::Button, 38, 22, 16, 15, "视频合并"},
    {kIdProductLabel, ControlKind::Label, 5, 4, 101, 8, kTemplateProductText},
    {kIdDonateLink, ControlKind::Link, 161, 5, 48, 8, "Donate"},
    {kIdHowToLink, ControlKind::Link, 214, 5, 131, 11, "怎样使用本软件"},
    {kIdLanguageLabel, ControlKind::Label, 347, 5, 32, 10, "语言"},
    {kIdLanguageList, ControlKind::LanguageList, 380, 3, 40, 107, ""},
    {kIdMinimise, ControlKind::Button, 428, 1, 27, 14, "最小化"},
    {kIdClose, ControlKind::Button, 448, 1, 25, 14, "关闭"},
    {kIdFileNameLabel, ControlKind::CentredLabel, 52, 24, 377, 13, ""},
    {kIdPreview, ControlKind::Preview, 6, 38, 459, 214, ""},
    {kIdAddLarge, ControlKind::Button, 192, 123, 108, 59, "&Add"},
    {kIdFileList, ControlKind::List, 5, 38, 461, 260, ""},
    {kIdSeekSlider, ControlKind::Slider, 6, 273, 457, 12, ""},
    {kIdOpenFile, ControlKind::Button, 194, 258, 11, 11, "Open file"},
    {kIdPlayPause, ControlKind::Button, 222, 258, 11, 11, "Play"},
    {kIdStop, ControlKind::Button, 246, 259, 11, 11, "Stop"},
    {kIdPositionLabel, ControlKind::Label, 322, 257, 46, 8, kTemplatePositionText},
    {kIdDurationLabel, ControlKind::Label, 374, 257, 61, 8, kTemplateDurationText},
    {kIdStartPoint, ControlKind::Button, 249, 308, 18, 16, "Start Point"},
    {kIdEndPoint, ControlKind::Button, 269, 308, 18, 16, "End Point"},
    {kIdStartCaption, ControlKind::Label, 41, 300, 116, 9, "?????:"},
    {kIdEndCaption, ControlKind::Label, 41, 317, 116, 9, "?????:"},
    {kIdLengthCaption, ControlKind::Label, 325, 308, 56, 8, "????:"},
    {kIdLengthLabel, ControlKind::Label, 381, 308, 59, 12, kZeroTimeText},
    {kIdStartText, ControlKind::Edit, 4, 353, 55, 14, ""},
    {kIdEndText, ControlKind::Edit, 144, 353, 55, 14, ""},
    {kIdConvert, ControlKind::Button, 392, 335, 91, 26, kConvertCaption},
    {kIdMerge, ControlKind::Button, 392, 335, 77, 24, kMergeCaption},
    {kIdAddFiles, ControlKind::Button, 120, 305, 20, 20, "添加文件"},
    {kIdRemoveFile, ControlKind::Button, 169, 305, 20, 20, "Button5"},
    {kIdRemoveAll, ControlKind::Button, 216, 305, 20, 20, "Button2"},
    {kIdMoveUp, ControlKind::Button, 266, 306, 20, 20, "Up"},
    {kIdMoveDown, ControlKind::Button, 310, 306, 20, 20, "Down"},
};

// GiveButtonsPictures passes these to SetBitmaps in the order hover, normal, normal, hover.
struct ButtonPictures {
    int id;
    int hover;
    int normal;
};

// Every skinned button but the two mode buttons and Play, whose pictures follow their state.
constexpr ButtonPictures kButtonPictures[] = {
    {kIdMinimise, kBitmapMinimiseHover, kBitmapMinimiseNormal},
    {kIdClose, kBitmapCloseHover, kBitmapCloseNormal},
    {kIdAddLarge, kBitmapAddHover, kBitmapAddNormal},
    {kIdOpenFile, kBitmapOpenFileHover, kBitmapOpenFileNormal},
    {kIdStop, kBitmapStopHover, kBitmapStopNormal},
    {kIdStartPoint, kBitmapStartPointHover, kBitmapStartPointNormal},
    {kIdEndPoint, kBitmapEndPointHover, kBitmapEndPointNormal},
    {kIdConvert, kBitmapConvertHover, kBitmapConvertNormal},
    {kIdMerge, kBitmapMergeHover, kBitmapMergeNormal},
    {kIdAddFiles, kBitmapAddFilesHover, kBitmapAddFilesNormal},
    {kIdRemoveFile, kBitmapRemoveFileHover, kBitmapRemoveFileNormal},
    {kIdRemoveAll, kBitmapRemoveAllHover, kBitmapRemoveAllNormal},
    {kIdMoveUp, kBitmapMoveUpHover, kBitmapMoveUpNormal},
    {kIdMoveDown, kBitmapMoveDownHover, kBitmapMoveDownNormal},
};

// The coloured label bars; every other label has white-grey text on the background picture.
struct LabelColour {
    // Looked up with Control rather than Label, so the two top-bar links can take a bar colour
    // too.
    int id;
    uint32_t backgroundRgb;
};
// Applied after every direct-child label has been given the grey plain text, so these entries
// override it with white text on a filled bar.
constexpr LabelColour kLabelColours[] = {
    {kIdProductLabel, kLabelTopBarRgb},      {kIdHowToLink, kLabelTopBarRgb},
    {kIdDonateLink, kLabelTopBarRgb},        {kIdLanguageLabel, kLabelTopBarRgb},
    {kIdFileNameLabel, kLabelPreviewBarRgb}, {kIdPositionLabel, kLabelPreviewBarRgb},
    {kIdDurationLabel, kLabelPreviewBarRgb}, {kIdStartCaption, kLabelCutBarRgb},
    {kIdEndCaption, kLabelCutBarRgb},        {kIdLengthCaption, kLabelCutBarRgb},
    {kIdLengthLabel, kLabelCutBarRgb},
};

// TooltipText searches this table in order and takes the first entry with a matching id; an id not
// listed gets no tooltip.
struct TooltipKey {
    int id;
    const char* section;
    const char* key;
};
constexpr TooltipKey kTooltipKeys[] = {
    {kIdAddLarge, kHintSection, "tjspwj"},
    {kIdOpenFile, kHintSection, "tjspwj"},
    {kIdAddFiles, kHintSection, "tjspwj"},
    {kIdConvert, kHintSection, "ksjq"},
    {kIdMerge, kHintSection, "hbcygwj"},
    {kIdStartText, kHintSection, "zjsrsjd"},
    {kIdEndText, kHintSection, "zjsrsjd"},
    {kIdFileList, kInterfaceSection, "tfwj"},
    {kIdPreview, kInterfaceSection, "tfwj"},
    {kIdSeekSlider, kHintSection, "djsbzj"},
    {kIdStartPoint, kHintSection, "szksjqd"},
    {kIdEndPoint, kHintSection, "szjsjqd"},
    {kIdStop, kHintSection, "bftz"},
    {kIdRemoveFile, kHintSection, "sc"},
    {kIdRemoveAll, kInterfaceSection, "scsywj"},
    {kIdMoveUp, kInterfaceSection, "up"},
    {kIdMoveDown, kInterfaceSection, "down"},
    {kIdCutListAdd, kHintSection, "cutlistadd"},
    {kIdCutMode, kInterfaceSection, "spjq"},
    {kIdJoinMode, kInterfaceSection, "sphb"},
};

// The views of the two modes.
constexpr int kCutModeControls[] = {
    kIdConvert,     kIdOpenFile,      kIdSeekSlider,    kIdStartPoint, kIdEndPoint,
    kIdAddLarge,    kIdFileNameLabel, kIdStartCaption,  kIdEndCaption, kIdLengthCaption,
    kIdLengthLabel, kIdPreview,       kIdPlayPause,     kIdStartTime,  kIdEndTime,
    kIdStop,        kIdPositionLabel, kIdDurationLabel,
};
// Hidden at start-up and by SwitchToCutMode, shown by SwitchToJoinMode; the same ids are used to
// toggle all seven controls together.
constexpr int kJoinModeControls[] = {kIdFileList,  kIdMerge,  kIdRemoveFile, kIdAddFiles,
                                     kIdRemoveAll, kIdMoveUp, kIdMoveDown};

// The order Tab takes through the window.
constexpr int kReadingOrder[] = {
    kIdCutMode,    kIdJoinMode, kIdDonateLink, kIdHowToLink, kIdLanguageList, kIdMinimise,
    kIdClose,      kIdAddLarge, kIdFileList,   kIdOpenFile,  kIdPlayPause,    kIdStop,
    kIdSeekSlider, kIdAddFiles, kIdRemoveFile, kIdRemoveAll, kIdMoveUp,       kIdMoveDown,
    kIdStartTime,  kIdEndTime,  kIdStartPoint, kIdEndPoint,  kIdConvert,      kIdMerge,
};

// Keys by which a closed drop-down list would change its choice without being opened.
bool ChangesClosedList(const QKeyEvent& key) {
    // These keys step through the entries while the list stays closed.
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Alt+Down and Alt+Up open the list.
            return !(key.modifiers() & Qt::AltModifier);
        // Any printable character other than a space counts, so typing into the closed list is
        // swallowed.
        default:
            // Typing a letter would pick the entry it starts.
            return !key.text().isEmpty() && key.text().at(0).isPrint() &&
                   key.key() != Qt::Key_Space;
    }
}

// The decimal id is the object name; the tooltip branch of eventFilter turns it back into an id
// with toInt.
QString IdName(int id) {
    return QString::number(id);
}

// Takes 0xRRGGBB; the constants named Colorref go through ColourFromColorref instead.
QColor Rgb(uint32_t rgb) {
    return QColor::fromRgb(rgb);
}

}  // namespace

// The order matters: the sessions exist before any control is connected to them, CreateControls
// must run before ConnectControls because the connections find buttons by object name, and
// OnInitDialog runs last, once the controls and connections are in place.
MainWindow::MainWindow(QWidget* parent)
    : QDialog(parent),
      cut_(std::make_unique<CutSession>()),
      joinList_(std::make_unique<JoinListModel>()),
      jobs_(std::make_unique<JobRunner>()),
      cutList_(std::make_unique<CutListModel>()),
      preview_(std::make_unique<PreviewController>()) {
    // Popup without caption or border, shown in the task bar, accepting dropped files.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    // paintEvent covers the whole window with the background picture or black, so no system
    // background is needed.
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    setFont(DialogTemplateFont(kMainDialogFont));
    // The window size comes from the template's dialog units and the dialog font, and the window
    // cannot be resized.
    setFixedSize(
        DialogSizeToPixels(kMainDialogFont, kMainDialogWidthUnits, kMainDialogHeightUnits));
    CreateControls();
    ConnectControls();
    ConnectSessions();
    CreateCutList();
    OnInitDialog();
}

// Tears down in an order where nothing can reach a half-destroyed window: the application-wide
// filter goes first, running work is stopped, then signals are cut and the cursor is restored.
MainWindow::~MainWindow() {
    // ConnectControls installed this filter on the whole application, so without removing it every
    // later event in the process would still pass through this object.
    qApp->removeEventFilter(this);
    StopEverythingNow();
    // What the sessions still say goes nowhere: the window is going.
    for (QObject* session : std::initializer_list<QObject*>{cut_.get(), joinList_.get(),
                                                            jobs_.get(), preview_.get()}) {
        // Only the connections to this window are removed; each session keeps any other receivers.
        session->disconnect(this);
    }
    // SetBusy pushes one override cursor when the count leaves zero, so one restore balances it
    // however high the count is.
    if (busyCount_ > 0) {
        QGuiApplication::restoreOverrideCursor();
    }
    // The list control lets go of the model before the model goes.
    fileList_->setModel(nullptr);
}

// findChild searches all descendants and returns null when no widget has that name;
// SetReadingTabOrder relies on that null.
QWidget* MainWindow::Control(int id) const {
    return findChild<QWidget*>(IdName(id));
}

SkinButton* MainWindow::Button(int id) const {
    return findChild<SkinButton*>(IdName(id));
}

QLabel* MainWindow::Label(int id) const {
    return findChild<QLabel*>(IdName(id));
}

// Builds the controls in the template's order, so a later sibling lies on top of an earlier one,
// as the preview and the join list do. Each pixel rectangle is kept in templateRects_ so
// FitTextsToControls can start again from it after every language change.
void MainWindow::CreateControls() {
    for (const ControlTemplate& control : kMainControls) {
        QWidget* widget = nullptr;
        const QString caption = QString::fromUtf8(control.caption);
        switch (control.kind) {
            case ControlKind::Button: {
                // Parented to the window, which owns and deletes it.
                auto* button = new SkinButton(this);
                button->setText(caption);
                // Reached by Tab; a click leaves the focus where it was (the slider's keys).
                button->setFocusPolicy(Qt::TabFocus);
                widget = button;
                break;
            }
            case ControlKind::Label:
            case ControlKind::CentredLabel: {
                auto* label = new QLabel(caption, this);
                label->setTextFormat(Qt::PlainText);
                // Left stays left for right-to-left texts too, as in the window's layout.
                label->setAlignment(control.kind == ControlKind::CentredLabel
                                        ? Qt::AlignCenter
                                        : Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
                widget = label;
                break;
            }
            case ControlKind::Link: {
                auto* link = new LinkLabel(caption, this);
                link->SetAutoSize(false);
                link->setFocusPolicy(Qt::TabFocus);
                link->SetColours(Rgb(kTopBarLinkRgb), Rgb(kTopBarLinkVisitedRgb),
                                 Rgb(kTopBarLinkHoverRgb));
                widget = link;
                (control.id == kIdHowToLink ? howToLink_ : donateLink_) = link;
                break;
            }
            case ControlKind::LanguageList:
                languageList_ = new QComboBox(this);
                widget = languageList_;
                break;
            case ControlKind::Preview:
                previewSurface_ = new PreviewSurface(this);
                widget = previewSurface_;
                break;
            case ControlKind::List:
                fileList_ = new CheckableList(this);
                widget = fileList_;
                break;
            case ControlKind::Slider:
                seekSlider_ = new SeekSlider(this);
                seekSlider_->SetControlId(control.id);
                widget = seekSlider_;
                break;
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(this);
                (control.id == kIdStartText ? startText_ : endText_) = edit;
                widget = edit;
                break;
            }
        }
        // Set before anything below calls Control, which finds widgets by this name.
        widget->setObjectName(IdName(control.id));
        QRect rect = DialogRectToPixels(kMainDialogFont, control.x, control.y, control.width,
                                        control.height);
        // Without this the closed combo box would be as tall as the template height of its
        // dropped-down list.
        if (control.kind == ControlKind::LanguageList) {
            // A drop-down list's template height is that of its open list; closed, it is as
            // tall as one line.
            rect.setHeight(languageList_->sizeHint().height());
        }
        widget->setGeometry(rect);
        // Stored in pixels. FitTextsToControls reads these rather than the current geometry, so
        // applying languages one after another never adds up the growth.
        templateRects_.insert(control.id, rect);
        // The filter sees this control's focus, key, tooltip and wheel events in eventFilter.
        widget->installEventFilter(this);
    }

    // Label colours: white text on the bars, white-grey text straight on the background.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Rgb(kPlainTextRgb));
        label->setPalette(palette);
    }
    // Autofill makes each bar label paint its own background instead of letting the background
    // picture show through.
    for (const LabelColour& colour : kLabelColours) {
        QWidget* label = Control(colour.id);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Rgb(colour.backgroundRgb));
        palette.setColor(QPalette::Button, Rgb(colour.backgroundRgb));  // a link's erase colour
        palette.setColor(QPalette::WindowText, Rgb(kLabelTextRgb));
        label->setPalette(palette);
        label->setAutoFillBackground(true);
    }

    // The template starts with the cut view, without the file name.
    Control(kIdProductLabel)->hide();
    // The two edits stay hidden, but their text changes still reach OnTimeTextChanged.
    startText_->hide();
    endText_->hide();
    for (int id : kJoinModeControls) {
        Control(id)->hide();
    }
    // The file name label stays hidden in the starting cut view.
    Control(kIdFileNameLabel)->hide();
}

void MainWindow::ConnectControls() {
    // Connects a button found by its id to a member without arguments; Button returns null when no
    // control has that id.
    const auto onClick = [this](int id, void (MainWindow::*handler)()) {
        connect(Button(id), &QAbstractButton::clicked, this, handler);
    };
    onClick(kIdCutMode, &MainWindow::SwitchToCutMode);
    onClick(kIdJoinMode, &MainWindow::SwitchToJoinMode);
    // Minimise needs no handler of its own and goes straight to QWidget::showMinimized.
    connect(Button(kIdMinimise), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    onClick(kIdClose, &MainWindow::CloseProgram);
    onClick(kIdAddLarge, &MainWindow::AddFilesCommand);
    onClick(kIdOpenFile, &MainWindow::AddFilesCommand);
    onClick(kIdAddFiles, &MainWindow::AddFilesCommand);
    onClick(kIdPlayPause, &MainWindow::OnPlayPause);
    onClick(kIdStop, &MainWindow::OnStopPlayback);
    onClick(kIdStartPoint, &MainWindow::SetStartPoint);
    onClick(kIdEndPoint, &MainWindow::SetEndPoint);
    onClick(kIdConvert, &MainWindow::ConvertCommand);
    onClick(kIdMerge, &MainWindow::MergeCommand);
    onClick(kIdRemoveFile, &MainWindow::RemoveSelectedRow);
    onClick(kIdRemoveAll, &MainWindow::RemoveAllRows);
    onClick(kIdMoveUp, &MainWindow::MoveRowUp);
    onClick(kIdMoveDown, &MainWindow::MoveRowDown);

    // The slider's notifications arrive later, as posted messages did; the window acts on the
    // dragging ones only.
    connect(seekSlider_, &SeekSlider::sliderMoving, this, &MainWindow::OnSliderChanged,
            Qt::QueuedConnection);
    // The lambdas tell OnTimeTextChanged which edit changed. The first setText in OnInitDialog
    // already fires these, because the text goes from empty to the zero time.
    connect(startText_, &QLineEdit::textChanged, this, [this] { OnTimeTextChanged(kIdStartText); });
    connect(endText_, &QLineEdit::textChanged, this, [this] { OnTimeTextChanged(kIdEndText); });
    // activated fires only on a choice made by the user, so setCurrentIndex in FillLanguageList
    // neither rewrites the setting nor reloads the texts.
    connect(languageList_, &QComboBox::activated, this, &MainWindow::OnLanguageSelected);
    // Between playbacks the preview shows the still frame on black; before the first file,
    // nothing (the background and the large Add button show through).
    previewSurface_->SetStillFramePainter(
        [this](QPainter& painter, const QRect& target) { DrawStillFrame(painter, target); });

    // The model stays owned by joinList_; the destructor detaches it from the view before the
    // model is destroyed.
    fileList_->setModel(joinList_.get());
    // Also installs this window's filter on the list's viewport, where drops are turned into row
    // moves.
    EnableRowDragging();

    // The Delete key is seen before any control of this window gets it.
    qApp->installEventFilter(this);
}

// Each session reports through signals; the join list's merge check comes back here as the second
// half of MergeCommand.
void MainWindow::ConnectSessions() {
    connect(cut_.get(), &CutSession::loadFinished, this, &MainWindow::OnCutLoadFinished);
    connect(cut_.get(), &CutSession::positionChanged, this, &MainWindow::OnPositionChanged);
    connect(cut_.get(), &CutSession::pointsChanged, this, &MainWindow::OnPointsChanged);
    connect(cut_.get(), &CutSession::stillFrameChanged, this, &MainWindow::OnStillFrameChanged);
    connect(cut_.get(), &CutSession::busyChanged, this, &MainWindow::SetBusy);
    connect(joinList_.get(), &JoinListModel::addFinished, this, &MainWindow::OnJoinFilesAdded);
    // MergeCommand only starts the check; this connection carries its result to OnMergeChecked,
    // which opens the settings dialog.
    connect(joinList_.get(), &JoinListModel::mergeChecked, this, &MainWindow::OnMergeChecked);
    // The cut session and the join list share one busy count, so the cursor stays busy while
    // either of them is working.
    connect(joinList_.get(), &JoinListModel::busyChanged, this, &MainWindow::SetBusy);
    connect(jobs_.get(), &JobRunner::progressed, this, &MainWindow::OnJobProgress);
    connect(jobs_.get(), &JobRunner::finished, this, &MainWindow::OnJobFinished);
    connect(preview_.get(), &PreviewController::stateChanged, this,
            &MainWindow::OnPlaybackStateChanged);
    connect(preview_.get(), &PreviewController::positionChanged, this,
            &MainWindow::OnPlaybackPosition);
    connect(preview_.get(), &PreviewController::mediaEnded, this, &MainWindow::OnPlaybackEnded);
    // A failed playback is handled like playback reaching its end.
    connect(preview_.get(), &PreviewController::playbackFailed, this, &MainWindow::OnPlaybackEnded);
    ConnectTimeline();
}

// FillLanguageList must come before ApplyLanguageTexts, because it sets languageFileName_ and
// fills the entries that FitTextsToControls measures. SetReadingTabOrder comes after
// CreateTimeControls, because the time controls only exist once that call has made them.
void MainWindow::OnInitDialog() {
    setWindowIcon(QIcon(LoadBitmapResource(kIconTrimbly)));
    backgroundImage_ = LoadSkinPicture(QString::fromLatin1(kSkinMainWindow));
    FillLanguageList();
    // Only the exact text kDirOpenYes turns it on; any other value, including one that is missing,
    // leaves it off.
    openFolderWhenDone_ = ReadSettingText(settings::kDirSection, settings::kDirOpenKey,
                                          settings::kDirOpenDefault) == settings::kDirOpenYes;
    PrepareFileList();
    ApplyLanguageTexts();
    // These calls already reach OnTimeTextChanged through the connections made in ConnectControls.
    startText_->setText(QString::fromLatin1(kZeroTimeText));
    endText_->setText(QString::fromLatin1(kZeroTimeText));
    GiveButtonsPictures();
    PrepareSeekSlider();
    CreateTimeControls();
    CreateTimelineControls();
    SetReadingTabOrder();
    QPalette listPalette = fileList_->palette();
    listPalette.setColor(QPalette::Base, Rgb(kFileListBackRgb));
    listPalette.setColor(QPalette::Window, Rgb(kFileListBackRgb));
    listPalette.setColor(QPalette::Text, Rgb(kFileListTextRgb));
    fileList_->setPalette(listPalette);
    // The join choice starts from its start values, so a first merge does not depend on any
    // earlier dialog.
    joinChoice = JoinChoiceStartValues();
    directCutAllowed_ = true;
    mode_ = Mode::kCut;
    // The preview is told the box for its still frame; resizeEvent tells it again.
    TellStillFrameBox();
}

// Entries are numbered from 1 to kLanguageCount in the settings file; a missing name gives an
// empty entry, so positions still line up with the numbers.
void MainWindow::FillLanguageList() {
    languageList_->clear();
    for (int n = 1; n <= kLanguageCount; ++n) {
        languageList_->addItem(
            ReadSettingText(settings::kLanguageSection,
                            settings::kLanguageNameKeyPrefix + QString::number(n), QString()));
    }
    languageFileName_ =
        ReadSettingText(settings::kLanguageSection, settings::kLanguageFileKey, QString());
    // Setting the index this way does not emit activated.
    languageList_->setCurrentIndex(LanguagePositionOfFile(languageFileName_));
}

// A column whose width in kFileListColumnWidths is zero, here columns 8 and 9, is hidden; the
// others get the listed widths.
void MainWindow::PrepareFileList() {
    fileList_->setRootIsDecorated(false);
    fileList_->setSelectionMode(QAbstractItemView::SingleSelection);
    fileList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int column = 0; column < kFileListColumnCount; ++column) {
        fileList_->setColumnWidth(column, kFileListColumnWidths[column]);
        fileList_->setColumnHidden(column, kFileListColumnWidths[column] == 0);
    }
    fileList_->InitHeaderCheckBox();
}

// Reloads every main-window text from the current language file and pushes it into the labels,
// links, list headers and status words; it runs at start-up and after each language choice.
void MainWindow::ApplyLanguageTexts() {
    mainTexts_.Load(languageFileName_);
    const auto text = [this](const char* section, const char* key) {
        return mainTexts_.Text(section, key);
    };
    howToLink_->setText(text(kInterfaceSection, "zysybrj"));
    donateLink_->setText(text(kInterfaceSection, "donation"));
    Label(kIdStartCaption)->setText(text(kInterfaceSection, "ksjq"));
    Label(kIdEndCaption)->setText(text(kInterfaceSection, "jsjq"));
    Label(kIdLengthCaption)->setText(text(kInterfaceSection, "jqsj"));
    Label(kIdLanguageLabel)->setText(text(kInterfaceSection, "yy"));
    // Convert and Merge keep their English template captions when the language has none; the other
    // labels here become empty in that case.
    Button(kIdConvert)->setText(mainTexts_.TextOr(kInterfaceSection, "jqan", kConvertCaption));
    Button(kIdMerge)->setText(mainTexts_.TextOr(kInterfaceSection, "hban", kMergeCaption));
    // The language's address is opened only when it names a real page; otherwise the how-to page
    // shipped with the program is.
    const QString address = text(kApplicationSection, "url");
    const QString shippedPage = ProgramFilePath(ProgramFile::HowToPage);
    // The language's address is also used when no how-to page is found beside the program, whether
    // or not it names a real page.
    if (NamesRealWebPage(address) || shippedPage.isEmpty()) {
        howToLink_->SetURL(address);
        howToLink_->SetOpener(OpenLinkWithDefaultHandler);
    } else {
        howToLink_->SetURL(QUrl::fromLocalFile(shippedPage).toString());
        // The lambda captures the path by value and maps the result of opening the file to a
        // shell-style code.
        howToLink_->SetOpener([shippedPage](const QString&) {
            return OpenLocalFile(shippedPage) ? kShellOpenSucceeded : kShellErrorFileNotFound;
        });
    }
    howToLink_->SetLinkCursor();
    donateLink_->SetURL(QString::fromLatin1(kDonationPage));
    donateLink_->SetLinkCursor();

    static constexpr const char* kHeaderKeys[] = {"ywj",  "spgs", "spcd", "spdx",
                                                  "spzl", "zl",   "zt"};
    // The leading empty header belongs to the check-box column. With the 7 translated headers and
    // the 2 hidden ones this gives 10, which is kFileListColumnCount.
    QStringList headers{QString()};
    for (const char* key : kHeaderKeys) {
        headers << text(kInterfaceSection, key);
    }
    headers << QString::fromLatin1(kFileListProfileHeader)
            << QString::fromLatin1(kFileListPcmHeader);
    joinList_->SetHeaderTexts(headers);
    // Three status words for the rows, taken from the interface and message sections, are handed
    // to the model to show.
    joinList_->SetStatusWords(text(kInterfaceSection, "zb"), text(kMessageSection, "wc"),
                              text(kMessageSection, "sb"));
    ApplyCutListTexts();

    setWindowTitle(text(kApplicationSection, "name") + QLatin1Char(' ') +
                   text(kApplicationSection, "version"));
    // This must follow every setText above, because it measures the texts those calls just set.
    FitTextsToControls();
    if (directCutLabel_ != nullptr) {
        ShowDirectCutStart();
    }
}

// Translations are longer than the template's texts; a control whose text would be cut grows
// into the free space beside it (never over a neighbour's text), so no word is clipped.
void MainWindow::FitTextsToControls() {
    // The measured advance plus kFitSlack (2 pixels) is treated as a text's width.
    const auto textWidth = [](const QWidget* widget, const QString& text) {
        return widget->fontMetrics().horizontalAdvance(text) + kFitSlack;
    };

    // The clip length caption grows to the left, towards the End Point button.
    QLabel* length = Label(kIdLengthCaption);
    // The right edge stays fixed and only the left edge moves. For example, with a template left
    // of 600, a right of 700 and a text width of 150, the wanted left is 551; if the End Point
    // button ends at 560, the limit is 564, so the caption grows to 564 and no further.
    QRect lengthRect = templateRects_.value(kIdLengthCaption);
    const int lengthLimit = Control(kIdEndPoint)->geometry().right() + kFitGap;
    lengthRect.setLeft(std::max(
        lengthLimit,
        std::min(lengthRect.left(), lengthRect.right() + 1 - textWidth(length, length->text()))));
    length->setGeometry(lengthRect);

    // The top bar, from the right: the language list widens (to the minimise button, then to
    // the left) to show its longest entry, its caption sits just before it, and the how-to link
    // ends before the caption.
    int widest = 0;
    // Finds the widest entry, so the closed list can show any choice in full.
    for (int i = 0; i < languageList_->count(); ++i) {
        widest = std::max(widest, textWidth(languageList_, languageList_->itemText(i)));
    }
    // The style gives the width of the combo's text field at its template size; this is the room
    // the entries actually have.
    QStyleOptionComboBox option;
    option.initFrom(languageList_);
    QRect listRect = templateRects_.value(kIdLanguageList);
    listRect.setHeight(languageList_->height());
    option.rect = QRect(QPoint(0, 0), listRect.size());
    const int field = style()
                          ->subControlRect(QStyle::CC_ComboBox, &option,
                                           QStyle::SC_ComboBoxEditField, languageList_)
                          .width();
    // The list is widened by how much the widest entry exceeds that field. For example, a width of
    // 80, a field of 60 and a widest entry of 90 give a wanted width of 110.
    const int listWanted = listRect.width() + std::max(0, widest - field);
    // The list grows to the right first, but stops kFitGap short of the minimise button.
    // Continuing the example, with a left of 600 the right would be 709; a minimise button
    // starting at 700 caps it at 696.
    listRect.setRight(std::min(listRect.left() + listWanted - 1,
                               Control(kIdMinimise)->geometry().left() - kFitGap));
    // Whatever width is still missing is taken on the left. With a right of 696 and a wanted width
    // of 110, the left becomes 587, so the list keeps its 110 pixels.
    listRect.setLeft(listRect.right() + 1 - std::max(listRect.width(), listWanted));
    languageList_->setGeometry(listRect);

    QLabel* caption = Label(kIdLanguageLabel);
    QRect captionRect = templateRects_.value(kIdLanguageLabel);
    // The caption's right edge moves left to stay kFitGap before the list, and never moves further
    // right than in the template.
    captionRect.moveRight(std::min(captionRect.right(), listRect.left() - kFitGap));
    // The caption then widens to the left as far as its text needs.
    captionRect.setLeft(std::min(captionRect.left(),
                                 captionRect.right() + 1 - textWidth(caption, caption->text())));
    caption->setGeometry(captionRect);

    QRect howToRect = templateRects_.value(kIdHowToLink);
    // The how-to link can only lose width on its right; its left edge never moves.
    howToRect.setRight(std::min(howToRect.right(), captionRect.left() - kFitGap));
    howToLink_->setGeometry(howToRect);
}

// A position that maps to no file keeps the current file, but the setting is still written and the
// texts are still reapplied.
void MainWindow::OnLanguageSelected(int position) {
    const QString file = LanguageFileOfPosition(position);
    if (!file.isEmpty()) {
        languageFileName_ = file;
    }
    WriteSettingText(settings::kLanguageSection, settings::kLanguageFileKey, languageFileName_);
    ApplyLanguageTexts();
}

// The mode buttons start with cut shown as the active mode; SwitchToCutMode and SwitchToJoinMode
// swap these pictures again.
void MainWindow::GiveButtonsPictures() {
    for (const ButtonPictures& pictures : kButtonPictures) {
        Button(pictures.id)
            ->SetBitmaps(pictures.hover, pictures.normal, pictures.normal, pictures.hover);
    }
    Button(kIdCutMode)
        ->SetBitmaps(kBitmapCutModeActive, kBitmapCutModeActive, kBitmapCutModeActive,
                     kBitmapCutModeActive);
    Button(kIdJoinMode)
        ->SetBitmaps(kBitmapJoinModeActive, kBitmapJoinModeInactive, kBitmapJoinModeInactive,
                     kBitmapJoinModeActive);
    Button(kIdPlayPause)
        ->SetBitmaps(kBitmapPlayHover, kBitmapPlayNormal, kBitmapPlayNormal, kBitmapPlayHover);
    // The Convert and Merge plates carry no text of their own.
    Button(kIdConvert)->SetTextDrawing(true);
    Button(kIdMerge)->SetTextDrawing(true);
}

void MainWindow::PrepareSeekSlider() {
    // The channel and thumb get their pictures, with the key colour taken from a pixel of each
    // picture.
    seekSlider_->LoadChannelBitmaps(kSeekSliderChannel, kSeekSliderChannelActive, false,
                                    kKeyColourFromPixel, 0, 0);
    seekSlider_->LoadThumbBitmaps(kSeekSliderThumb, kSeekSliderThumbActive, true,
                                  kKeyColourFromPixel, 0, 0);
    // Keyboard focus on the slider must be seen: its keys move the position.
    seekSlider_->SetFocusRectDrawing(true, false);
    // The range is in thousandths of the duration: a position of 250 is a quarter of the way
    // through. The slider stays disabled at start.
    seekSlider_->SetRange(kSeekRangeMin, kSeekRangeMax, false);
    seekSlider_->SetPosition(0);
    seekSlider_->SetMargins(kSeekMarginLeft, kSeekMarginTop, kSeekMarginRight, kSeekMarginBottom);
    seekSlider_->setEnabled(false);
    seekSlider_->setCursor(Qt::PointingHandCursor);
}

// Each control found is chained after the previous one found, so an id without a control is simply
// skipped.
void MainWindow::SetReadingTabOrder() {
    // Tab follows the window as it is read: the top bar, the preview or list, the playback
    // buttons and the slider, the list buttons, the cut points, Convert or Merge. Hidden
    // controls of the other mode are skipped by Tab.
    QWidget* previous = nullptr;
    for (const int id : kReadingOrder) {
        QWidget* control = Control(id);
        if (control == nullptr) {
            continue;
        }
        if (previous != nullptr) {
            setTabOrder(previous, control);
        }
        previous = control;
    }
}

// Each time control is placed just to the right of its caption and kTimeControlRise pixels above
// it. Its place is kept in the home fields, and it starts disabled.
void MainWindow::CreateTimeControls() {
    const auto create = [this](int id, int captionId) {
        auto* control = new TimeEdit(this);
        control->SetControlId(id);
        control->setObjectName(IdName(id));
        const QRect caption = Control(captionId)->geometry();
        // caption.right() is the caption's last pixel, so +1 puts the control right against it.
        control->homeX = caption.right() + 1;
        control->homeY = caption.top() - kTimeControlRise;
        control->homeWidth = kTimeControlWidth;
        control->homeHeight = kTimeControlHeight;
        control->setGeometry(control->homeX, control->homeY, control->homeWidth,
                             control->homeHeight);
        control->SetColours(ColourFromColorref(kTimeControlTextColorref),
                            ColourFromColorref(kTimeControlBackColorref),
                            ColourFromColorref(kTimeControlSpinColorref));
        control->setEnabled(false);
        control->setCursor(Qt::IBeamCursor);
        control->installEventFilter(this);
        // Queued, so OnTimeControlChanged runs only after the control has finished handling the
        // event that changed the time.
        connect(control, &TimeEdit::timeChanged, this, &MainWindow::OnTimeControlChanged,
                Qt::QueuedConnection);
        control->show();
        return control;
    };
    startTimeControl_ = create(kIdStartTime, kIdStartCaption);
    endTimeControl_ = create(kIdEndTime, kIdEndCaption);
}

// Swaps the mode pictures so cut shows as active, shows every cut control, then hides the large
// Add button again if a file is already loaded, since the loop above has just shown it.
void MainWindow::SwitchToCutMode() {
    for (auto [id, hover, normal] :
         {std::tuple{kIdCutMode, kBitmapCutModeActive, kBitmapCutModeActive},
          std::tuple{kIdJoinMode, kBitmapJoinModeActive, kBitmapJoinModeInactive}}) {
        SkinButton* button = Button(id);
        button->setEnabled(false);
        button->SetBitmaps(hover, normal, normal, hover);
        button->setEnabled(true);
    }
    mode_ = Mode::kCut;
    for (int id : kCutModeControls) {
        Control(id)->show();
    }
    for (int id : kJoinModeControls) {
        Control(id)->hide();
    }
    if (cut_->HasFile()) {
        Control(kIdAddLarge)->hide();
    }
    ShowDirectCutStart();
    ShowCutList();
}

// Playback is stopped before the cut controls are hidden. The time edits, the direct-cut and hover
// labels and the cut list widgets are not in kCutModeControls, so they are hidden one by one.
void MainWindow::SwitchToJoinMode() {
    for (auto [id, hover, normal] :
         {std::tuple{kIdJoinMode, kBitmapJoinModeActive, kBitmapJoinModeActive},
          std::tuple{kIdCutMode, kBitmapCutModeActive, kBitmapCutModeInactive}}) {
        SkinButton* button = Button(id);
        button->setEnabled(false);
        button->SetBitmaps(hover, normal, normal, hover);
        button->setEnabled(true);
    }
    mode_ = Mode::kJoin;
    OnStopPlayback();
    for (int id : kJoinModeControls) {
        Control(id)->show();
    }
    for (int id : kCutModeControls) {
        Control(id)->hide();
    }
    startText_->hide();
    endText_->hide();
    directCutLabel_->hide();
    hoverLabel_->hide();
    cutListView_->hide();
    cutListAdd_->hide();
}

// The Play button's hint follows the playback state; any other id is searched in kTooltipKeys, and
// an empty result makes eventFilter hide the tooltip.
QString MainWindow::TooltipText(int controlId) const {
    if (controlId == kIdPlayPause) {
        return preview_->State() == PlaybackState::kPlaying
                   ? mainTexts_.Text(kHintSection, "zanting")
                   : mainTexts_.Text(kHintSection, "bf");
    }
    for (const TooltipKey& tooltip : kTooltipKeys) {
        if (tooltip.id == controlId) {
            return mainTexts_.Text(tooltip.section, tooltip.key);
        }
    }
    return {};
}

// A count clamped at zero, so an extra false never drives it negative. The cursor changes only
// when the count crosses between zero and one: true, true, false leaves a count of 1 and the
// cursor stays busy.
void MainWindow::SetBusy(bool busy) {
    const bool wasBusy = busyCount_ > 0;
    busyCount_ = std::max(0, busyCount_ + (busy ? 1 : -1));
    if (wasBusy == (busyCount_ > 0)) {
        return;
    }
    // The arrow with a wait sign: the window still takes clicks and keys meanwhile.
    if (busyCount_ > 0) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

// Since the filter is also installed on the whole application, this sees events for every object
// in the process, not only for this window's controls.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Updated on each focus-in anywhere, so it always tells whether the most recent focus came
        // from Tab or Shift+Tab.
        focusFromKeyboard_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    }
    if (watched == seekSlider_) {
        HandleSliderHover(event);
    }
    // Only widgets inside this window are handled, so keys in any other window, such as a dialog,
    // pass through untouched.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+O opens files in either mode, as the Add buttons do.
        if (key->key() == Qt::Key_O &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            AddFilesCommand();
            return true;
        }
        // The language changes only through the opened list.
        if (watched == languageList_ && ChangesClosedList(*key)) {
            return true;
        }
        // Delete removes a row of the join list, which only join mode shows.
        if (key->key() == Qt::Key_Delete && mode_ == Mode::kJoin) {
            RemoveSelectedRow();
            return true;
        }
        // The cut list's own keys are tried first, and only in cut mode; any key they do not take
        // falls through to the cut shortcuts.
        if (mode_ == Mode::kCut && watched == cutListView_ && HandleCutListKey(*key)) {
            return true;
        }
        if (HandleCutShortcut(static_cast<QWidget*>(watched), *key)) {
            return true;
        }
    }
    if (watched == languageList_ && event->type() == QEvent::Wheel) {
        return true;  // a wheel passing over the closed list changes nothing
    }
    // This covers both the list and its viewport, because a right click inside the rows is
    // delivered to the viewport.
    if (event->type() == QEvent::ContextMenu && cutListView_ != nullptr &&
        (watched == cutListView_ || watched == cutListView_->viewport())) {
        ShowCutListMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (watched == fileList_->viewport()) {
        // DropRowInList returns false for anything that is not a row of this list, so dropped
        // files go on to the window's dropEvent.
        if (event->type() == QEvent::Drop && DropRowInList(*static_cast<QDropEvent*>(event))) {
            return true;
        }
        // The view itself takes only drags it started; a row drag is taken from anywhere.
        if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) &&
            static_cast<QDropEvent*>(event)->source() != fileList_ &&
            IsRowDrag(*static_cast<QDropEvent*>(event))) {
            static_cast<QDropEvent*>(event)->acceptProposedAction();
            return true;
        }
    }
    // Only the window's direct children with numeric names get a text. The event is always
    // consumed, so Qt never shows a tooltip of its own for these controls.
    if (event->type() == QEvent::ToolTip && watched->parent() == this) {
        bool numbered = false;
        const int id = watched->objectName().toInt(&numbered);
        const QString text = numbered ? TooltipText(id) : QString();
        auto* help = static_cast<QHelpEvent*>(event);
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, static_cast<QWidget*>(watched));
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The background picture is stretched over the whole window. The first paint is reported once;
// firstPaintReported_ is set before ReportFirstPaint, so it is never reported twice.
void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (backgroundImage_.isNull()) {
        painter.fillRect(rect(), Qt::black);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), backgroundImage_);
    }
    if (!firstPaintReported_) {
        firstPaintReported_ = true;
        ReportFirstPaint(this);
    }
}

// A press on a free spot of the window moves it, as a press on a caption would.
void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // Where the platform can move the window itself, it does so. Otherwise the window follows the
    // pointer in mouseMoveEvent, using the offset stored below.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    dragging_ = true;
    // The offset is taken from the frame's top-left, which is what move() places.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // The window moves only while the left button is still held.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

// Return, Enter and Escape are swallowed here because QDialog would otherwise close the window on
// them.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

// Closing the window from outside takes the same path as the Close button.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    CloseProgram();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    TellStillFrameBox();
}

// Only drags that carry URLs are accepted on the window; any other data is refused.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

// URLs that are not local files are dropped silently, so DropFilesCommand may receive an empty
// list.
void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    DropFilesCommand(paths);
}

// closing_ is set before anything is stopped, so handlers that run during the waits, such as
// OnMergeChecked, see it and do nothing.
void MainWindow::StopEverythingNow() {
    // Whatever ends now tells nobody: the window is going (or its display has gone already, where
    // a message box would end the process from inside Qt once more).
    closing_ = true;
    // The job's child removes its partial output as it ends on the stop.
    jobs_->StopAndWait(kJobStopBound);
    preview_->Close(kPlaybackCloseBound);
    cut_->StopWork();
    joinList_->StopWork();
}

// A second call returns at once; this also happens after the destructor has run StopEverythingNow,
// which sets the same flag.
void MainWindow::CloseProgram() {
    if (closing_) {
        return;
    }
    closing_ = true;
    // The window goes at once; what is still running is then wound down behind it.
    hide();
    StopEverythingNow();
    // A progress dialog still up ends too, so its modal loop returns.
    if (progressDialog_ != nullptr) {
        // Without this, a progress dialog's modal loop would keep running after the window has
        // gone.
        progressDialog_->CloseRoutine();
    }
    // Ends the window as a dialog with an accepted result.
    done(QDialog::Accepted);
}
