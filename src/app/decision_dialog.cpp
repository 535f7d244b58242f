/*
 * Asks the user, in a modal frameless dialog, what to do with a record the run cannot take
 * unchanged, and reports the answer as a code. setRequest fills the dialog from a DecisionRequest
 * and resets the stored answer to 0. Each button stores its code through answer() and accepts.
 * Escape and window closes are refused while no answer is stored. DialogDecisions::AskDecision
 * calls setRequest, places the dialog over its anchor, runs it until a nonzero code is stored, and
 * then reads decision() and rememberTicked().
 */
#include "app/decision_dialog.h"

#include "dataset/dataset.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zira {

namespace {
// Returns a 12 by 12 label filled with `color` and given a grey border, used as a legend swatch.
// It has no parent until it is added to a layout.
QWidget *legendSquare(const QColor &color)
{
    auto *square = new QLabel;
    square->setFixedSize(12, 12);
    square->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #555;").arg(color.name()));
    return square;
}
} // namespace

// The style sheet selects the dialog by its object name, so only the dialog's own edge gets the
// border and child widgets are not affected.
TTryException::TTryException(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TTryException"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setStyleSheet(QStringLiteral("#TTryException { border: 1px solid #888; }"));

    gbException = new QGroupBox(this);
    gbException->setObjectName(QStringLiteral("gbException"));
    gridException = new QTableWidget(gbException);
    gridException->setObjectName(QStringLiteral("gridException"));
    gridException->setAccessibleName(QStringLiteral("Registros"));
    gridException->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The height fits a header row and the two 22-pixel records that setRequest shows at most.
    gridException->setFixedHeight(74);
    gridException->verticalHeader()->setDefaultSectionSize(22);
    txException = new QLabel(gbException);
    txException->setObjectName(QStringLiteral("txException"));
    txException->setWordWrap(true);
    auto *gbLabel = new QGroupBox(gbException);
    gbLabel->setObjectName(QStringLiteral("gbLabel"));
    auto *legend = new QVBoxLayout(gbLabel);
    // The legend ties the row colours to their meaning: grid row 0 is painted ColorNew, row 1
    // ColorValidated, and cells that differ get ColorDiffers text.
    for (const auto &[color, text] : {std::pair{ColorNew, QStringLiteral("Novo")},
                                      std::pair{ColorValidated, QStringLiteral("Já validado")}}) {
        auto *row = new QHBoxLayout;
        row->addWidget(legendSquare(color));
        row->addWidget(new QLabel(text));
        legend->addLayout(row);
    }
    auto *differs = new QLabel(QStringLiteral("<b>Diferente</b>"));
    differs->setObjectName(QStringLiteral("txDiffers"));
    differs->setStyleSheet(QStringLiteral("color: %1;").arg(ColorDiffers.name()));
    legend->addWidget(differs);
    chkException = new QCheckBox(QStringLiteral("Aplicar a mesma ação em ocorrências semelhantes"), gbException);
    chkException->setObjectName(QStringLiteral("chkException"));
    // bChange has no caption here. setRequest sets it for each request and hides the button when
    // the caption is empty.
    bChange = new QPushButton(gbException);
    bIgnore = new QPushButton(QStringLiteral("Ignorar"), gbException);
    bEdit = new QPushButton(QStringLiteral("Editar"), gbException);
    bCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    bChange->setObjectName(QStringLiteral("bChange"));
    bIgnore->setObjectName(QStringLiteral("bIgnore"));
    bEdit->setObjectName(QStringLiteral("bEdit"));
    bCancel->setObjectName(QStringLiteral("bCancel"));

    auto *middle = new QHBoxLayout;
    middle->addWidget(txException, 1, Qt::AlignTop);
    middle->addWidget(gbLabel, 0, Qt::AlignTop);
    auto *pnException = new QHBoxLayout;
    pnException->addWidget(chkException);
    pnException->addStretch();
    pnException->addWidget(bChange);
    pnException->addWidget(bIgnore);
    pnException->addWidget(bEdit);
    auto *group = new QVBoxLayout(gbException);
    group->addWidget(gridException);
    group->addLayout(middle, 1);
    group->addLayout(pnException);
    auto *pnAbort = new QHBoxLayout;
    pnAbort->addStretch();
    pnAbort->addWidget(bCancel);
    pnAbort->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbException, 1);
    layout->addLayout(pnAbort);

    connect(bChange, &QPushButton::clicked, this, [this] { answer(Decide::Change); });
    connect(bIgnore, &QPushButton::clicked, this, [this] { answer(Decide::Ignore); });
    connect(bEdit, &QPushButton::clicked, this, [this] { answer(Decide::Edit); });
    connect(bCancel, &QPushButton::clicked, this, [this] { answer(Decide::Cancel); });
    resize(640, 240);
}

// m_result goes back to 0 so that AskDecision waits for a new button press. The remember box is
// unticked and shown only when the request offers it.
void TTryException::setRequest(const DecisionRequest &request)
{
    gbException->setTitle(request.groupTitle);
    txException->setText(request.message);
    bChange->setText(request.changeCaption);
    bChange->setVisible(!request.changeCaption.isEmpty());
    bChange->setEnabled(request.changeEnabled);
    bEdit->setEnabled(request.editEnabled);
    chkException->setChecked(false);
    chkException->setVisible(request.rememberOffered);
    m_result = 0;

    // The grid is cleared first, so a request without open rows leaves it empty rather than
    // showing the previous question's records.
    gridException->clear();
    gridException->setRowCount(0);
    gridException->setColumnCount(0);
    // The two rows are a display copy the run refills per question.
    auto *rows = const_cast<MemoryTable *>(request.rows);
    if (!rows || !rows->isOpen())
        return;
    QList<int> shown;
    QStringList titles;
    // Only visible fields become columns, and `shown` maps each column to its field index. For
    // example, fields A (visible), B (hidden), C (visible) give shown = {0, 2} and two columns.
    for (int i = 0; i < rows->fields().size(); ++i) {
        if (rows->fields()[i].visible) {
            shown << i;
            titles << rows->fields()[i].displayLabel();
        }
    }
    gridException->setColumnCount(int(shown.size()));
    gridException->setHorizontalHeaderLabels(titles);
    int r = 0;
    // first() and next() move the table's cursor, which needs the non-const pointer. The loop
    // stops after two rows.
    for (rows->first(); !rows->eof() && r < 2; rows->next(), ++r) {
        gridException->insertRow(r);
        for (int c = 0; c < shown.size(); ++c) {
            auto *item = new QTableWidgetItem(rows->value(shown[c]).toString());
            item->setBackground(r % 2 == 0 ? ColorNew : ColorValidated);
            gridException->setItem(r, c, item);
        }
    }
    // The source record beside the stored one: the fields they differ in
    // stand out, so the user need not compare them one by one.
    if (gridException->rowCount() == 2) {
        for (int c = 0; c < gridException->columnCount(); ++c) {
            // Cells are compared as displayed text, so values that convert to the same string
            // count as equal.
            if (gridException->item(0, c)->text() == gridException->item(1, c)->text())
                continue;
            for (int row : {0, 1}) {
                QTableWidgetItem *item = gridException->item(row, c);
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setForeground(ColorDiffers);
                item->setToolTip(QStringLiteral("Valor diferente entre os dois registros"));
            }
        }
    }
    gridException->resizeColumnsToContents();
}

bool TTryException::rememberTicked() const
{
    // Read after the dialog closed: hidden by the kind, not by the closing.
    return !chkException->isHidden() && chkException->isChecked();
}

// The code is stored before accept(), so closeEvent lets the window close and decision() reports
// the code.
void TTryException::answer(int code)
{
    m_result = code;
    accept();
}

// Escape and the window manager's close leave no question unanswered.
void TTryException::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here because QDialog would otherwise reject the dialog with no answer.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTryException::closeEvent(QCloseEvent *event)
{
    if (m_result == 0)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// `remember` must point to a bool. It receives whether the remember box was both offered and
// ticked.
int DialogDecisions::AskDecision(const DecisionRequest &request, bool *remember)
{
    m_dialog.setRequest(request);
    if (m_anchor) {
        // Over the lower part of the Validation page: the log group.
        const QPoint topLeft = m_anchor->mapToGlobal(QPoint(0, 0));
        m_dialog.setGeometry(QRect(topLeft, m_anchor->size()));
    }
    // If exec() returns while decision() is still 0, the dialog is shown again.
    do
        m_dialog.exec();
    while (m_dialog.decision() == 0);
    *remember = m_dialog.rememberTicked();
    return m_dialog.decision();
}

} // namespace zira
