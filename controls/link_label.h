// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QString>
#include <functional>

// Opens a link target and answers like the shell does: a value above kShellOpenLastError on
// success, otherwise one of the kShellError codes.
using LinkOpener = std::function<int(const QString& target)>;

// The default opener: web pages (http, https; an address without a scheme is taken as one)
// go to the desktop's default handler. A target that is no usable address maps to "file not
// found", another scheme (file, a program's own) to "access denied", a handler that cannot be
// started to "no application associated".
int OpenLinkWithDefaultHandler(const QString& target);

// The text shown after "Unable to open hyperlink:" for an opener's error code.
QString LinkOpenErrorText(int code);

// A label that works as a web link: link colours, underlined while the mouse is over it, the
// target as its tooltip, a hand cursor, and a click opens the target with the default handler.
class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    explicit LinkLabel(QWidget* parent = nullptr);
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

    // A link with an empty text shows its target; a link without a target takes its text.
    void SetURL(const QString& target);
    QString GetURL() const { return url; }
    void SetLinkCursor(const QCursor& cursor);
    void SetLinkCursor();  // the default link cursor, a hand
    // kLinkUnderlineOnHover, kLinkUnderlineAlways or kLinkUnderlineNever.
    void SetUnderline(int mode);
    void SetAutoSize(bool on) { autoSize = on; }
    // Tests and the snapshots replace the desktop's handler.
    void SetOpener(LinkOpener opener);

    bool IsVisited() const { return visited; }
    bool IsOverControl() const { return overControl; }
    QColor CurrentTextColour() const;
    bool IsUnderlined() const { return underlined; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void Attach();
    void FitToText();
    void OnMouseOver(QPoint position);
    void Open();

    QString url;
    QColor linkColour;
    QColor visitedColour;
    QColor hoverColour;
    bool overControl = false;
    bool visited = false;
    int underlineMode;
    bool autoSize = true;
    bool underlined = false;
    QBasicTimer hoverTimer;
    // Where the mouse was last seen, and whether it has left since.
    QPoint lastMousePosition;
    bool mouseSeenInside = false;
    LinkOpener opener;
};
