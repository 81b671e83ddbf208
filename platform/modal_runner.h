// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every modal window of the program runs through here: dialogs, the open-file chooser and the
// folder chooser. A test sets a hook and answers in place of the user (fills a field, presses
// Start, picks files) without an event loop of its own blocking the test.

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

// Runs the dialog modally and returns its result (QDialog::Accepted, Rejected or a done() code).
// With a hook set, the dialog is shown without a modal loop, the hook acts on it, and the
// hook's answer is returned; a dialog the hook left open is then closed as rejected.
int RunModal(QDialog& dialog);
using ModalHook = std::function<int(QDialog& dialog)>;
// Returns the hook it replaces; an empty hook runs the dialogs for real again.
ModalHook SetModalHook(ModalHook hook);

struct FileChooserRequest {
    bool chooseFolder = false;  // a folder chooser; otherwise an open-file chooser
    QString caption;
    QString startFolder;
    QString filter;     // file choosers: the filters, ";;"-separated
    bool save = false;  // a save-file chooser (one name, which need not exist)
};
// Open-file chooser with multiple selection; empty when the user cancels.
QStringList ChooseFilesToOpen(QWidget* parent, const QString& caption, const QString& startFolder,
                              const QString& filter);
// Save-file chooser; empty when the user cancels.
QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& startFolder,
                         const QString& filter);
// Folder chooser; empty when the user cancels.
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);
// A test's answer: the paths chosen (empty for Cancel; a folder chooser takes the first).
using FileChooserHook = std::function<QStringList(const FileChooserRequest& request)>;
FileChooserHook SetFileChooserHook(FileChooserHook hook);
