// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program's captionless dialogs share: a skin picture stretched over the whole window,
// controls placed at their template positions with their ids as object names, white text on
// the dark skin, a drag by any free spot of the window, centring over the parent when shown, and
// the keyboard rules (Space or Enter presses the focused button, Escape cancels).

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPoint>

#include "controls/skin_button.h"
#include "platform/dialog_units.h"

// A label that reports a click (the method texts, the progress dialog's check box text).
class ClickableLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;

  signals:
    void Clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A skinned button of a dialog: Enter presses it like Space, and keyboard focus shows as a
// dotted frame, so the dialogs can be used without a mouse.
class DialogButton : public SkinButton {
    Q_OBJECT

  public:
    explicit DialogButton(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class SkinnedDialog : public QDialog {
    Q_OBJECT

  public:
    // `skinName` is a skin picture (LoadSkinPicture), or null for the plain background colour;
    // the size is in dialog units of `font`.
    SkinnedDialog(QWidget* parent, const char* skinName, DialogFont font, int widthDu,
                  int heightDu);

    // The pixel rectangle of a template rectangle.
    QRect TemplateRect(int x, int y, int width, int height) const;
    // Where Place put a widget (its template rectangle in pixels).
    static QRect TemplatePlace(const QWidget* widget);

  protected:
    // Gives the widget its id as object name and its template place; returns it.
    template <typename Widget>
    Widget* Place(Widget* widget, int id, int x, int y, int width, int height) {
        PlaceWidget(widget, id, x, y, width, height);
        return widget;
    }
    void PlaceWidget(QWidget* widget, int id, int x, int y, int width, int height);
    // Sets a placed label's text at its template place and font, then fits it (FitLabelText).
    void SetFittedText(QLabel* label, const QString& text, int roomWidth, int roomHeight);

    // Runs each time the dialog is shown, before it appears: texts of the language selected now,
    // settings, list states.
    virtual void InitDialog() {}
    // Enter pressed where no button has the focus. The default swallows it.
    virtual void OnEnterKey() {}

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    DialogFont templateFont;

  private:
    QPixmap skin;
    bool dragging = false;
    QPoint dragOffset;
};

// Moves a window so that it is centred over its parent's window, kept on that window's screen.
void CentreOverOwner(QWidget* window);

// Makes a label's text fit: the label may grow to `roomWidth` x `roomHeight` pixels from its
// top-left corner, then its font shrinks (not below a readable size) until the text fits.
void FitLabelText(QLabel* label, int roomWidth, int roomHeight);
// Shrinks a button's drawn text until it fits inside the button.
void FitButtonText(QAbstractButton* button, int margin);
