// The table clearing dialog "Apagamento de dados": lists the project's
// tables that hold records and empties the ones the user ticks.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace zira {

class MessageSink;
class ProjectHeader;
class TDados;

class TDelTblData : public QDialog {
    Q_OBJECT
public:
    // `tableNames` are the project's importable tables (TableNames). `dados`
    // must have the staging database open; `sink` asks and reports. Both
    // must outlive the dialog.
    TDelTblData(TDados &dados, MessageSink &sink, const QStringList &tableNames, QWidget *parent = nullptr);

    void setProjectName(const QString &name);
    // The tables listed, by name, in the order of the list.
    QStringList listedTables() const { return m_tables; }

    // Lists the tables whose COUNT(*) is above 0, none ticked, "Apagar"
    // disabled. With none left the warning "Nenhuma tabela possui dados!"
    // is shown after the list is drawn, and the list stays empty.
    void fillList();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chkTabelasClickCheck();
    // Asks, then empties each ticked table in list order. The first failing
    // DELETE is reported and stops the loop; the tables before it stay
    // cleared. The list is filled again in any case.
    void bApagarClick();

    TDados &m_dados;
    MessageSink &m_sink;
    QStringList m_tableNames;
    QStringList m_tables; // index-parallel to chkTabelas
    ProjectHeader *m_header;
    QListWidget *chkTabelas;
    QPushButton *bApagar;
};

} // namespace zira
