// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/link_label.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QUrl>
#include <utility>

#include "controls/control_constants.h"
#include "controls/offscreen_painter.h"
#include "platform/desktop_services.h"
#include "platform/message_box.h"

namespace {

// One row of the table that LinkOpenErrorText searches: an opener's result code and the Latin-1
// text shown for it.
struct ErrorText {
    int code;
    const char* text;
};

// The shell's documented error results for opening a document.
constexpr ErrorText kErrorTexts[] = {
    {kShellErrorOutOfResources, "The operating system is out\nof memory or resources."},
    {kShellErrorFileNotFound, "The specified file was not found."},
    {kShellErrorPathNotFound, "The specified path was not found."},
    {kShellErrorAccessDenied, "The operating system denied\naccess to the specified file."},
    {kShellErrorOutOfMemory, "There was not enough memory to complete the operation."},
    {kShellErrorBadFormat, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {kShellErrorShare, "A sharing violation occurred. "},
    {kShellErrorAssocIncomplete, "The filename association is\nincomplete or invalid."},
    {kShellErrorDdeTimeout,
     "The DDE transaction could not\nbe completed because the request timed out."},
    {kShellErrorDdeFail, "The DDE transaction failed."},
    {kShellErrorDdeBusy,
     "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
     "processed."},
    {kShellErrorNoAssociation,
     "There is no application associated\nwith the given filename extension."},
    {kShellErrorDllNotFound, "The specified dynamic-link library was not found."},
};

// The two line breaks set the error text apart from this heading in the message box.
constexpr char kOpenFailedPrefix[] = "Unable to open hyperlink:\n\n";

}  // namespace

int OpenLinkWithDefaultHandler(const QString& target) {
    // The same reading of an address as the desktop helper, so that the two failures it folds
    // into one can be told apart.
    const QString trimmed = target.trimmed();
    // Strict parsing keeps a malformed address from being quietly repaired; a string with no
    // scheme, such as a bare host name, is then read again as user input, which lets
    // QUrl::fromUserInput supply one.
    QUrl address(trimmed, QUrl::StrictMode);
    if (address.scheme().isEmpty()) {
        address = QUrl::fromUserInput(trimmed);
    }
    // An empty target, one that still does not parse, or one left without a scheme is reported as
    // file not found.
    if (trimmed.isEmpty() || !address.isValid() || address.isRelative()) {
        return kShellErrorFileNotFound;
    }
    // Targets come from language files, which anyone can edit: a link opens web pages only,
    // never a local file or program through its handler.
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return kShellErrorAccessDenied;
    }
    // The trimmed text is what gets handed on; a false answer from the desktop helper becomes "no
    // association", the code for a handler that cannot be started.
    return OpenWebPage(trimmed) ? kShellOpenSucceeded : kShellErrorNoAssociation;
}

// Linear search of the table; a code not in it, e.g. 99, gives "Unknown Error (99) occurred.".
QString LinkOpenErrorText(int code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            return QString::fromLatin1(entry.text);
        }
    }
    return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
}

// Delegates with an empty text, so Attach leaves both the text and the target empty.
LinkLabel::LinkLabel(QWidget* parent) : LinkLabel(QString(), parent) {}

// Link colours come from the COLORREF constants, the underline follows the hover, and clicks go to
// OpenLinkWithDefaultHandler until SetOpener replaces it.
LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      linkColour(ColourFromColorref(kLinkColorref)),
      visitedColour(ColourFromColorref(kLinkVisitedColorref)),
      hoverColour(ColourFromColorref(kLinkHoverColorref)),
      underlineMode(kLinkUnderlineOnHover),
      opener(OpenLinkWithDefaultHandler) {
    // A plain static: text from the top left; the window behind is the button face.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // paintEvent fills the widget with the colour of this role, so the label shows the palette's
    // button colour.
    setBackgroundRole(QPalette::Button);
    // Tracking delivers mouseMoveEvent without a pressed button, which keeps lastMousePosition
    // current for the hover timer.
    setMouseTracking(true);
    // Runs after the alignment is set, because FitToText reads it to decide which edge stays put.
    Attach();
}

// The text and the target fill in for each other: a constructor text becomes the target, and an
// empty text shows the target. The label is then sized, given the hand cursor and the target as
// its tooltip.
void LinkLabel::Attach() {
    if (url.isEmpty()) {
        url = text();
    }
    if (text().isEmpty()) {
        setText(url);
    }
    FitToText();
    SetLinkCursor();
    setToolTip(url);
}

// Unlike Attach, this keeps a non-empty text and leaves the cursor alone; the label is refitted,
// so a text taken from the target resizes it.
void LinkLabel::SetURL(const QString& target) {
    url = target;
    if (text().isEmpty()) {
        setText(url);
    }
    FitToText();
    setToolTip(url);
}

void LinkLabel::SetLinkCursor(const QCursor& cursor) {
    setCursor(cursor);
}

void LinkLabel::SetLinkCursor() {
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::SetUnderline(int mode) {
    underlineMode = mode;
    // Recomputed at once, so a mode change shows without a mouse move: Always underlines, OnHover
    // underlines only while the mouse is over the label, and any other value never underlines.
    underlined = mode == kLinkUnderlineAlways || (mode == kLinkUnderlineOnHover && overControl);
    update();
}

void LinkLabel::SetOpener(LinkOpener newOpener) {
    // An empty function is allowed; Open then reports "no association".
    opener = std::move(newOpener);
}

// The hover colour wins over the visited colour, and the visited colour wins over the plain link
// colour.
QColor LinkLabel::CurrentTextColour() const {
    if (overControl) {
        return hoverColour;
    }
    return visited ? visitedColour : linkColour;
}

// The text extent plus the frame. Which edge stays depends on the alignment: the horizontal
// centre, the right edge or the left edge; the vertical centre or the top.
void LinkLabel::FitToText() {
    // With auto size off, the geometry the caller gave stays as it is.
    if (!autoSize) {
        return;
    }
    const QSize extent = fontMetrics().size(Qt::TextSingleLine, text());
    // The frame and margins: whatever part of the widget lies outside the contents rectangle.
    const QSize border = size() - contentsRect().size();
    const QSize wanted = extent + border;
    const QRect old = geometry();
    QRect fitted(old.topLeft(), wanted);
    if (alignment() & Qt::AlignHCenter) {
        // The centre stays put: old left 10 and width 100 with a wanted width of 60 give a new
        // left of 10 + 20 = 30.
        fitted.moveLeft(old.left() + (old.width() - wanted.width()) / 2);
    } else if (alignment() & Qt::AlignRight) {
        fitted.moveRight(old.right());
    }
    // Without vertical centring the top stays, which matches the AlignTop set by the constructor.
    if (alignment() & Qt::AlignVCenter) {
        fitted.moveTop(old.top() + (old.height() - wanted.height()) / 2);
    }
    setGeometry(fitted);
}

void LinkLabel::paintEvent(QPaintEvent*) {
    QPainter target(this);
    // Everything is drawn into a buffer of the whole widget and copied out in one step when dc
    // goes out of scope.
    OffscreenPainter dc(target, rect());
    // Erasing fills with the button face; the text goes over it transparently.
    dc->fillRect(rect(), palette().color(backgroundRole()));
    // The underline is set on a copy, so the widget's own font never changes.
    QFont linkFont = font();
    linkFont.setUnderline(underlined);
    dc->setFont(linkFont);
    dc->setPen(CurrentTextColour());
    dc->drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

// The position is recorded on every call; only the first call after a hover has ended changes the
// colour and underline and starts the timer.
void LinkLabel::OnMouseOver(QPoint position) {
    lastMousePosition = position;
    mouseSeenInside = true;
    if (overControl) {
        return;
    }
    overControl = true;
    if (underlineMode == kLinkUnderlineOnHover) {
        underlined = true;
    }
    update();
    // The timer keeps firing each period until timerEvent finds the mouse gone.
    hoverTimer.start(kLinkHoverPeriodMs, this);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    OnMouseOver(event->position().toPoint());
    QLabel::enterEvent(event);
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event) {
    OnMouseOver(event->position().toPoint());
    QLabel::mouseMoveEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    // Noticed by the hover timer, within one period.
    mouseSeenInside = false;
    QLabel::leaveEvent(event);
}

void LinkLabel::timerEvent(QTimerEvent* event) {
    // Timers other than the hover timer go to the base class.
    if (event->timerId() != hoverTimer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // The hover ends once leaveEvent has cleared the flag or the last seen position falls outside
    // the widget, for example after the widget was shrunk.
    if (mouseSeenInside && rect().contains(lastMousePosition)) {
        return;
    }
    overControl = false;
    hoverTimer.stop();
    // In Always mode the underline stays after the hover ends.
    if (underlineMode != kLinkUnderlineAlways) {
        underlined = false;
    }
    update();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Accepted here, so a left click is not passed on to the parent.
    event->accept();
    Open();
}

void LinkLabel::Open() {
    // The hover colour is dropped so the link or visited colour shows after the click; the next
    // mouse move brings the hover back.
    overControl = false;
    const int result = opener ? opener(url) : kShellErrorNoAssociation;
    // Success is any result above kShellOpenLastError; OpenLinkWithDefaultHandler, for instance,
    // answers kShellOpenSucceeded. Only success marks the link visited.
    if (result > kShellOpenLastError) {
        visited = true;
        update();
        return;
    }
    update();
    // A failure beeps, then names the reason under the fixed heading.
    QApplication::beep();
    ShowMessageBox(this, QString::fromLatin1(kOpenFailedPrefix) + LinkOpenErrorText(result));
}
