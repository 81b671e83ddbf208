// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The donation reminder: shown by the settings dialogs' Start before a job while no donation was
// confirmed. The job goes ahead whatever the user does here.
//
// Caller: construct with the settings dialog as parent and run it with RunModal; the result is
// not used. It reads TIMES/time (default 1) when it opens: the close-now button "Try again"
// shows the uses left (4 - TIMES/time, never below 0) and is disabled from the fourth job on.
// The confirmation button ("I have donated, Next") counts down 60 seconds on a DialogTimer
// before it is enabled; it writes TIMES/time = 1 and Zanzhu/bzanzhu = 1 (no more reminders).
// Donate, and Escape, open the donation page (Zanzhu/page, https only, else the built-in
// address) and leave the dialog open.

#include <QDialog>
#include <QString>
#include <functional>

class DialogTimer;
class QLabel;
class QPushButton;

class DonationReminder : public QDialog {
    Q_OBJECT

  public:
    explicit DonationReminder(QWidget* parent = nullptr);

    int SecondsLeft() const { return secondsLeft; }

    void done(int result) override;

    // The page Donate opens: Zanzhu/page when it is an https address, else the built-in one.
    static QString DonationPageAddress();
    // Tests replace the opening of the web page; returns the opener it replaces. An empty
    // opener restores the desktop's (OpenWebPage).
    using WebPageOpener = std::function<bool(const QString& address)>;
    static WebPageOpener SetWebPageOpener(WebPageOpener opener);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnTick();
    void OnDonate();
    void OnConfirm();

    int secondsLeft = 0;
    QLabel* appeal = nullptr;
    QPushButton* tryAgainButton = nullptr;
    QPushButton* donateButton = nullptr;
    QPushButton* confirmButton = nullptr;
    DialogTimer* countdown = nullptr;
};
