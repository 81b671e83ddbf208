// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modal_runner.h"

#include <QDialog>
#include <QFileDialog>
#include <utility>

namespace {

ModalHook& ActiveModalHook() {
    static ModalHook hook;
    return hook;
}

// Kept apart from the modal hook: the choosers are static QFileDialog calls, not a QDialog passed
// to RunModal, so only this hook replaces them.
FileChooserHook& ActiveChooserHook() {
    static FileChooserHook hook;
    return hook;
}

}  // namespace

ModalHook SetModalHook(ModalHook hook) {
    return std::exchange(ActiveModalHook(), std::move(hook));
}

FileChooserHook SetFileChooserHook(FileChooserHook hook) {
    return std::exchange(ActiveChooserHook(), std::move(hook));
}

int RunModal(QDialog& dialog) {
    if (!ActiveModalHook()) {
        return dialog.exec();
    }
    // The hook may run a nested dialog that sets a hook of its own: call a copy.
    const ModalHook hook = ActiveModalHook();
    // Shown without exec(), so no nested event loop runs and the hook can act on the visible
    // widgets before it returns.
    dialog.show();
    const int answer = hook(dialog);
    // A hook that accepted, rejected or called done() has hidden the dialog already. One left open
    // is rejected so it does not stay on screen, while the hook's own answer is still returned.
    if (dialog.isVisible()) {
        dialog.reject();
    }
    return answer;
}

QStringList ChooseFilesToOpen(QWidget* parent, const QString& caption, const QString& startFolder,
                              const QString& filter) {
    if (ActiveChooserHook()) {
        return ActiveChooserHook()({false, caption, startFolder, filter, false});
    }
    return QFileDialog::getOpenFileNames(parent, caption, startFolder, filter);
}

QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& startFolder,
                         const QString& filter) {
    if (ActiveChooserHook()) {
        const QStringList answer = ActiveChooserHook()({false, caption, startFolder, filter, true});
        // An empty list stands for Cancel and gives an empty name; of several paths only the first
        // is taken.
        return answer.isEmpty() ? QString() : answer.front();
    }
    return QFileDialog::getSaveFileName(parent, caption, startFolder, filter);
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
    if (ActiveChooserHook()) {
        const QStringList answer =
            ActiveChooserHook()({true, caption, startFolder, QString(), false});
        return answer.isEmpty() ? QString() : answer.front();
    }
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}
