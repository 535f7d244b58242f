// A collapsible panel of the destination page: a header button that shows
// the caption and opens or closes the body below it.
#pragma once
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace zira {

class CategoryPanel : public QWidget {
    Q_OBJECT
public:
    CategoryPanel(const QString &objectName, const QString &caption, QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_bodyLayout; }
    QToolButton *header() const { return m_header; }
    bool isCollapsed() const { return m_collapsed; }
    // Opens or closes the body; the signals fire only on a change.
    void setCollapsed(bool collapsed);
    QString caption() const;
    void setCaption(const QString &caption);

signals:
    void expanded();
    void collapsed();

private:
    QToolButton *m_header;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_collapsed = true;
};

} // namespace zira
