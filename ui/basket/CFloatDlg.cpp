/*
 * Draws and runs the small basket window that floats above the others. The constructor cuts the
 * window to its shape, attaches the drop target and places it from the settings; after that Qt's
 * events drive it. Mouse events share the pressed and dragging flags to tell a drag from a double
 * click, while hover and the grab picture only change what paintEvent draws. Opening the panel is
 * posted to the work window, and the menu is requested through the callback.
 */
#include "ui/basket/CFloatDlg.h"

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "ui/Pictures.h"
#include "ui/basket/COleDropTargetEx.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>

namespace velkin {
namespace {

constexpr int kGrabIconSize = 16;
constexpr int kFlashMs = 500;

// The window's region: every pixel of the shape picture that is not white, row by row.
QRegion ShapeRegion() {
    QImage shape(CFloatDlg::kSize, CFloatDlg::kSize, QImage::Format_RGB32);
    shape.fill(Qt::white);
    QPainter painter(&shape);
    // Painted over white, so transparent parts of the picture stay white and fall outside the
    // region.
    NamedPicture(QStringLiteral("basket-shape.svg")).paint(&painter, shape.rect());
    painter.end();
    const QRgb white = QColor(Qt::white).rgb();
    QRegion region;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width();) {
            if (shape.pixel(x, y) == white) {
                ++x;
                continue;
            }
            // A run of coloured pixels becomes one rectangle: with 10 to 29 coloured in row 5,
            // start is 10, x stops at 30 and the rectangle is 20 wide and 1 high.
            const int start = x;
            while (x < shape.width() && shape.pixel(x, y) != white)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

QString ToolTipText() {
    const QString title = QString::fromUtf8(kProductTitle.data(), static_cast<qsizetype>(kProductTitle.size()));
    auto tip = [](int number) { return QString::fromStdString(LoadLangText(number, lang::kTooltip)); };
    // All texts are filled in by one arg() call, so a percent sign in a translated text is not
    // taken for a placeholder.
    return QStringLiteral("%1\n\n%2\n%3\n%4%5").arg(title, tip(25), tip(26), tip(27), title);
}

bool OnSomeScreen(const QPoint& point) {
    return QGuiApplication::screenAt(point) != nullptr;
}

} // namespace

CFloatDlg::CFloatDlg(CVkWorkWnd* work, MenuRequest menu)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_work(work),
      m_menu(std::move(menu)), m_normal(NamedPicture(QStringLiteral("basket-normal.svg"))),
      m_hoverPicture(NamedPicture(QStringLiteral("basket-hover.svg"))) {
    setObjectName(QStringLiteral("floatBasket"));
    setWindowTitle(QStringLiteral("Velkin basket"));
    setFixedSize(kSize, kSize);
    setMask(ShapeRegion());
    setWindowOpacity(kOpacity);
    setToolTip(ToolTipText());
    setMouseTracking(true);
    // The drop target becomes a child of this window, which deletes it, so the destructor need
    // not.
    m_drop = new COleDropTargetEx(this, work);
    PlaceFromSettings();
}

CFloatDlg::~CFloatDlg() = default;

void CFloatDlg::PlaceFromSettings() {
    const AppSettings& s = Settings();
    const QRect stored(s.nBasketLeft, s.nBasketTop, kSize, kSize);
    bool fits = false;
    // One corner on a screen is enough, so a basket left partly over an edge keeps its place. One
    // stored on a monitor that is now gone has no corner on a screen and is centred instead.
    for (const QPoint& corner : {stored.topLeft(), stored.topRight(), stored.bottomLeft(), stored.bottomRight()})
        fits = fits || OnSomeScreen(corner);
    if (fits) {
        move(stored.topLeft());
        return;
    }
    // On a 1920x1080 screen at the origin the centre is (959, 539), so the window goes to (939,
    // 519).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(kSize / 2, kSize / 2));
}

// A second grab during a flash replaces the picture and restarts the timer, so it gets its full
// time too.
void CFloatDlg::FlashGrabIcon(const QIcon& icon) {
    m_grabIcon = icon;
    update();
    m_flash.start(kFlashMs, this);
}

void CFloatDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills in whatever the pictures leave transparent, within the window's mask.
    painter.fillRect(rect(), QColor(0x3a, 0x6e, 0xa5));
    (m_hover && !m_hoverPicture.isNull() ? m_hoverPicture : m_normal).paint(&painter, rect());
    if (!m_grabIcon.isNull())
        m_grabIcon.paint(&painter,
                         QRect(width() - kGrabIconSize, height() - kGrabIconSize, kGrabIconSize, kGrabIconSize));
}

void CFloatDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressed = true;
    m_dragging = false;
    m_pressAt = e->globalPosition().toPoint();
    // Where in the window the button went down: a press at (510, 310) on a window at (500, 300)
    // gives (10, 10). Subtracting it from the pointer while dragging keeps the same spot under the
    // pointer.
    m_grabOffset = m_pressAt - pos();
}

void CFloatDlg::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->globalPosition().toPoint();
    if (m_pressed && !m_dragging && (e->buttons() & Qt::LeftButton) &&
        (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // The move begins once the mouse moves, so that the window manager, which takes the
        // pointer for it, does not swallow a double click. It moves the window as it would by
        // a title bar; where it cannot, the window follows by hand.
        m_pressed = false;
        // The press was cleared above because a window manager that takes the move may also keep
        // the release, which would leave the flag set. Dragging by hand starts only when the
        // system move is refused.
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        m_dragging = true;
    }
    if (m_dragging && (e->buttons() & Qt::LeftButton))
        move(at - m_grabOffset);
    QWidget::mouseMoveEvent(e);
}

void CFloatDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_pressed = m_dragging = false;
    if (e->button() == Qt::RightButton && m_menu)
        m_menu(mapToGlobal(QPoint(0, height())));
    QWidget::mouseReleaseEvent(e);
}

// The base class is not called, as it would pass the event on to mousePressEvent and arm a new
// drag.
void CFloatDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_work)
        m_work->Post(WM_VK_PANEL, kPanelShow);
}

void CFloatDlg::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void CFloatDlg::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void CFloatDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape would close a dialog; the basket stays.
    e->accept();
}

// Each move updates the settings in memory, including the placement at startup, so a basket that
// was centred is remembered there.
void CFloatDlg::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    AppSettings& s = Settings();
    s.nBasketLeft = x();
    s.nBasketTop = y();
}

void CFloatDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_flash.timerId())
        return QWidget::timerEvent(e);
    // QBasicTimer repeats until stopped, and Flashing() reports whether it is running, so it is
    // stopped before the picture is cleared.
    m_flash.stop();
    m_grabIcon = QIcon();
    update();
}

} // namespace velkin
