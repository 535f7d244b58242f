#include "app/category_panel.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace zira {

CategoryPanel::CategoryPanel(const QString &objectName, const QString &caption, QWidget *parent)
    : QWidget(parent), m_header(new QToolButton(this)), m_body(new QWidget(this))
{
    setObjectName(objectName);
    m_header->setObjectName(objectName + QStringLiteral("Header"));
    m_header->setText(caption);
    m_header->setAccessibleName(caption);
    m_header->setCheckable(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = m_header->font();
    f.setBold(true);
    m_header->setFont(f);
    m_header->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 4px; }"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(18, 4, 4, 8);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_body);
    m_body->setVisible(false);
    // The header's checked state is the panel's: a click, a key or a screen
    // reader's toggle all expand or collapse it.
    connect(m_header, &QToolButton::toggled, this, [this](bool checked) { setCollapsed(!checked); });
}

void CategoryPanel::setCollapsed(bool collapsed)
{
    m_header->setChecked(!collapsed);
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    m_body->setVisible(!collapsed);
    if (collapsed)
        emit this->collapsed();
    else
        emit expanded();
}

QString CategoryPanel::caption() const
{
    return m_header->text();
}

void CategoryPanel::setCaption(const QString &caption)
{
    m_header->setText(caption);
    // The box sign is what the checked state already says to a screen reader.
    QString name = caption;
    if (name.startsWith(QStringLiteral("☐ ")) || name.startsWith(QStringLiteral("☑ ")))
        name = name.mid(2);
    m_header->setAccessibleName(name);
}

} // namespace zira
