// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the cut settings dialog (CutSettingsDialog) and the join settings dialog
// (JoinSettingsDialog) share: the method radios and their texts, the six option lists, the output
// folder with Browse, the file name, and Start with its checks. Each dialog gives its template
// (ids, places, text keys).
//
// Caller: construct with the main window as parent, set `directAllowed` and `requiredBytes` (and
// for a cut `fileName`), run it with RunModal. The texts come from the language selected at the
// moment it is shown. Accepted means Start passed its checks; then read `outputFolder`,
// `fileName` (cleaned, without extension), `extension` (of the format entry, ".mp4") and the
// dialog's choice (cutChoice or joinChoice). Rejected (close button, Escape) changes neither
// choice; only the list positions written by a failed Start and a successful Browse remain.

#include <QString>
#include <QtGlobal>

#include "ui/dialogs/output_choice.h"
#include "ui/dialogs/skinned_dialog.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// The places and texts of one settings template.
struct OutputSettingsTemplate {
    ChoiceDialog kind;
    int headingId;
    int directRadioId;
    int directLabelId;
    int indirectLabelId;
    int formatLabelId;
    int qualityLabelId;
    int qualityListId;
    int sizeLabelId;
    int sizeListId;
    int frameRateLabelId;
    int audioQualityLabelId;
    int audioQualityListId;
    int sampleRateLabelId;
    int sampleRateListId;
    int noteId;
    int folderLabelId;
    int browseId;
    int fileNameLabelId;
    int startId;
    int radioWidthDu;  // the radios' width
    int methodLabelX;  // where the method texts start
    int directLabelWidthDu;
    const char* directTextKey;  // JIEMIAN keys
    const char* indirectTextKey;
    const char* noteTextKey;
    const char* startTextKey;
};

class OutputSettingsDialog : public SkinnedDialog {
    Q_OBJECT

  public:
    OutputSettingsDialog(QWidget* parent, const OutputSettingsTemplate& layout);

    // Set by the caller before showing.
    bool directAllowed = true;  // the direct method may be used for these inputs
    quint64 requiredBytes = 0;  // bytes of the input(s); the folder's volume must have them free
    // Cut: the proposed name, set by the caller. Both: the cleaned name after Start.
    QString fileName;

    // Set by Start.
    QString outputFolder;
    QString extension;

  protected:
    void InitDialog() override;

    // The join dialog's extra controls and checks.
    virtual void FillExtraLists() {}
    virtual void SetExtraListsEnabled(bool) {}
    virtual int ChannelPosition() const { return ListPositions::kDefaultChannelPosition; }
    virtual QString OpeningFileName() const { return fileName; }
    // Checks before anything is written; false leaves the dialog open.
    virtual bool PreStartCheck() { return true; }
    // The join dialog's own choices, taken and remembered where Start remembers the lists.
    virtual void TakeExtraChoices(OutputChoice&) {}
    OutputChoice& Choice();

    void OnStart();
    void OnBrowse();
    void ApplyMethodState(bool direct);
    // The cut dialog's exact cut: chosen by its radio or text where method 1 may be used.
    void ChooseExact();

    const OutputSettingsTemplate& layout;
    OptionLists lists;
    int useCount = 0;

    QLabel* heading = nullptr;
    QRadioButton* directRadio = nullptr;
    ClickableLabel* directLabel = nullptr;
    QRadioButton* indirectRadio = nullptr;
    ClickableLabel* indirectLabel = nullptr;
    QRadioButton* exactRadio = nullptr;  // the cut dialog only
    ClickableLabel* exactLabel = nullptr;
    QLabel* formatLabel = nullptr;
    QComboBox* formatList = nullptr;
    QLabel* qualityLabel = nullptr;
    QComboBox* qualityList = nullptr;
    QLabel* sizeLabel = nullptr;
    QComboBox* sizeList = nullptr;
    QLabel* frameRateLabel = nullptr;
    QComboBox* frameRateList = nullptr;
    QLabel* audioQualityLabel = nullptr;
    QComboBox* audioQualityList = nullptr;
    QLabel* sampleRateLabel = nullptr;
    QComboBox* sampleRateList = nullptr;
    QLabel* note = nullptr;
    QLabel* folderLabel = nullptr;
    QLineEdit* folderEdit = nullptr;
    DialogButton* browseButton = nullptr;
    QLabel* fileNameLabel = nullptr;
    QLineEdit* fileNameEdit = nullptr;
    DialogButton* startButton = nullptr;
    DialogButton* closeButton = nullptr;

  private:
    QComboBox* MakeList(int id, int x, int y, int widthDu);
    void SetTexts();
    void FillList(QComboBox* list, const QStringList& entries, int position);
};
