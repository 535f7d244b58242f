// The program's own artwork, painted at run time: the application icon, the
// three 16 x 16 marks of the about box and its busy indicator. Nothing here is
// loaded from image files, so every size is drawn sharp.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace zira {

// The program's icon: a rounded blue square holding a white table grid and an
// arrow that points into it. `size` is in device-independent pixels; the
// pixmap is drawn for the screen's pixel ratio.
QPixmap AppIcon(int size);
// A green disc with a white check: the wizard is current.
QPixmap OkMark(int size);
// A red disc with a white "!": a newer version is published.
QPixmap ErrorMark(int size);
// A blue arrow pointing down onto a bar.
QPixmap DownloadMark(int size);

// A 16 x 16 spinner of twelve spokes. It turns only while started and
// visible, so a hidden indicator costs no timer ticks.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);

    void start();
    void stop();
    // Whether start() was called more recently than stop().
    bool isSpinning() const { return m_spinning; }
    // The spoke drawn brightest; moves on every tick.
    int step() const { return m_step; }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void advance();

    QTimer m_timer;
    bool m_spinning = false;
    int m_step = 0;
};

} // namespace zira
