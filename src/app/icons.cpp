/*
 * Draws the application icon and the status marks as pixmaps by vector painting on a 64-unit grid
 * scaled to device pixels, so they stay sharp at any pixel ratio. Paint handles the sizing and the
 * ratio, Disc draws the shared round base, and each public function supplies only its own shapes.
 * BusyIndicator is a 16-pixel widget that draws 12 spokes. Its timer advances the bright spoke
 * while the widget is spinning and visible; when stopped it draws all spokes dimmed.
 */
#include "app/icons.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace zira {

namespace {

// A transparent pixmap of `size` logical pixels at the application's pixel
// ratio, painted on a 64 x 64 design grid so every mark is drawn once.
QPixmap Paint(int size, const std::function<void(QPainter &)> &draw)
{
    // With no application object the ratio is 1. For example, size 16 at ratio 2 gives side 32 and
    // scale 0.5, and the pixmap is then marked ratio 2 so it lays out as 16 logical pixels. qMax
    // stops a size of 0 from giving an empty pixmap.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const int side = qMax(1, qRound(size * ratio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives only in this scope, so painting ends before the ratio is set and the
        // pixmap is returned.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / 64.0, side / 64.0);
        draw(p);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Draws a circle 58 units across, shaded from `light` at the top to `dark` at the bottom and
// outlined slightly darker than `dark`.
void Disc(QPainter &p, const QColor &light, const QColor &dark)
{
    QLinearGradient fill(0, 2, 0, 62);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(115), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, 3, 58, 58));
}

} // namespace

QPixmap AppIcon(int size)
{
    return Paint(size, [](QPainter &p) {
        QLinearGradient fill(0, 0, 0, 64);
        fill.setColorAt(0, QColor(0x4a, 0x90, 0xe8));
        fill.setColorAt(1, QColor(0x1d, 0x4e, 0xb0));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

        // The table: a white frame, a solid header row, two column and two
        // row rules.
        const QRectF table(23, 15, 33, 36);
        p.setBrush(QColor(255, 255, 255, 40));
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawRect(table);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(table.left(), table.top(), table.width(), 8));
        p.setPen(QPen(Qt::white, 1.8));
        for (int i = 1; i < 3; ++i) {
            // The column rules split the 33-unit width in thirds, giving x = 34 and 45.
            const qreal x = table.left() + table.width() * i / 3;
            p.drawLine(QPointF(x, table.top() + 8), QPointF(x, table.bottom()));
        }
        for (int i = 1; i < 3; ++i) {
            // The row rules split the 28 units below the 8-unit header, giving y ≈ 32.3 and 41.7.
            const qreal y = table.top() + 8 + (table.height() - 8) * i / 3;
            p.drawLine(QPointF(table.left(), y), QPointF(table.right(), y));
        }

        // The arrow: amber, outlined in the background's blue so its head
        // stays readable where it enters the table.
        QPainterPath arrow;
        // The shaft runs from x 7 to 19, and the head reaches a tip at x 31, past the table's left
        // edge at x 23.
        arrow.moveTo(7, 35);
        arrow.lineTo(19, 35);
        arrow.lineTo(19, 28);
        arrow.lineTo(31, 40);
        arrow.lineTo(19, 52);
        arrow.lineTo(19, 45);
        arrow.lineTo(7, 45);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(0x1d, 0x4e, 0xb0), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xff, 0xc1, 0x2e));
        p.drawPath(arrow);
    });
}

QPixmap OkMark(int size)
{
    return Paint(size, [](QPainter &p) {
        Disc(p, QColor(0x4c, 0xc2, 0x5a), QColor(0x1f, 0x8a, 0x34));
        QPainterPath check;
        // A short stroke down and to the right, then a long one up and to the right, drawn as a
        // thick pen line with no fill.
        check.moveTo(18, 33);
        check.lineTo(28, 43);
        check.lineTo(46, 22);
        p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    });
}

QPixmap ErrorMark(int size)
{
    return Paint(size, [](QPainter &p) {
        Disc(p, QColor(0xf0, 0x5a, 0x4f), QColor(0xb8, 0x1d, 0x1d));
        p.setPen(QPen(Qt::white, 7.5, Qt::SolidLine, Qt::RoundCap));
        // A round-capped bar from y 15 to 36 with a dot centred at y 47 below it.
        p.drawLine(QPointF(32, 15), QPointF(32, 36));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(32, 47), 4.5, 4.5);
    });
}

QPixmap DownloadMark(int size)
{
    return Paint(size, [](QPainter &p) {
        const QColor blue(0x25, 0x63, 0xd6);
        QPainterPath arrow;
        // The shaft is 14 units wide down to y 26. The head widens to x 12–52 and ends at y 47.
        // The tray below uses the same pen and brush.
        arrow.moveTo(25, 4);
        arrow.lineTo(39, 4);
        arrow.lineTo(39, 26);
        arrow.lineTo(52, 26);
        arrow.lineTo(32, 47);
        arrow.lineTo(12, 26);
        arrow.lineTo(25, 26);
        arrow.closeSubpath();
        p.setPen(QPen(blue.darker(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(blue);
        p.drawPath(arrow);
        p.drawRoundedRect(QRectF(8, 53, 48, 7), 3, 3);
    });
}

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TranslucentBackground);
    // Each tick moves one spoke, so a full turn of 12 takes 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, &BusyIndicator::advance);
}

void BusyIndicator::start()
{
    m_spinning = true;
    // The timer runs only while the widget is visible. If start() is called while hidden,
    // showEvent starts the timer later.
    if (isVisible())
        m_timer.start();
}

void BusyIndicator::stop()
{
    m_spinning = false;
    m_timer.stop();
    // Repaints so the idle look, with every spoke at alpha 0.35, replaces the last spinning frame.
    update();
}

void BusyIndicator::advance()
{
    m_step = (m_step + 1) % 12;
    update();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_spinning)
        m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stops only the timer and keeps m_spinning, so showing the widget again resumes spinning.
    m_timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    // Drawing units run 16 across, centred, and are scaled to the smaller side.
    p.scale(side / 16.0, side / 16.0);
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        // Spokes fade behind the bright one, so the turning reads clockwise.
        const int behind = (m_step - i + 12) % 12;
        QColor c = ink;
        c.setAlphaF(m_spinning ? 1.0 - behind / 13.0 : 0.35);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, -3.2), QPointF(0, -6.6));
        p.restore();
    }
}

} // namespace zira
