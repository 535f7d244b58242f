/*
 * Copies one online user's rows of ZIR_<targetTable> into a workbook in the project folder. The
 * table is looked up in the catalogue, a connection is opened from the deploy settings, and a
 * prepared SELECT filtered on the tenant column reads the rows. The rows are copied into an
 * in-memory table whose fields mirror the result's columns, and that table is handed to
 * WriteBackupWorkbook. Every failure ends as a log line with passwords masked, and the function
 * returns normally: an unknown table, a refused query, or any thrown error.
 */
#include "delivery/online_backup.h"

#include "dataset/dataset.h"
#include "db/database.h"
#include "delivery/deploy_settings.h"
#include "delivery/destination_backup.h"
#include "delivery/online.h"
#include "validation/progress.h"
#include "zir/catalogue.h"
#include "zir/query_dataset.h"

#include <QDir>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zira {

void BackupOnlineDestination(const DeploySettings &deploy, const QString &syncId, const QString &projectFolder,
                             const QString &targetTable, const QString &targetPrefix, ProgressSink &progress,
                             MessageSink *messages)
{
    LogLine(progress, QStringLiteral("Preparando cópia da base destino de \"%1\"...").arg(syncId));
    QDir().mkpath(projectFolder);
    const TableDef *table = FindTable(targetTable);
    const QString target = QDir(projectFolder).filePath(QStringLiteral("ZIR_%1-backup.xls").arg(targetTable));
    // Masks whatever MaskPasswords masks, and also every occurrence of the online password itself;
    // a password shorter than four characters is not replaced.
    const auto masked = [&](const QString &text) {
        QString out = MaskPasswords(text);
        if (deploy.onlinePassword.size() >= 4)
            out.replace(deploy.onlinePassword, QStringLiteral("****"));
        return out;
    };
    try {
        if (!table)
            throw DataError(QStringLiteral("Tabela %1 desconhecida.").arg(targetTable));
        // Opening throws DbError on incomplete settings or a driver failure; the catch below turns
        // that into a log line.
        OnlineConnection iConn;
        iConn.open(deploy);
        // Identifiers from the catalogue only; the user id is a parameter.
        QSqlQuery query(iConn.handle());
        query.prepare(QStringLiteral("SELECT * FROM ZIR_%1\nWHERE %2 = :ID")
                          .arg(table->name, TenantColumn(table->name, targetPrefix)));
        query.bindValue(QStringLiteral(":ID"), syncId);
        if (!query.exec()) {
            LogLine(progress, QStringLiteral("A cópia de segurança da base destino não foi efetuada!"));
            LogLine(progress, masked(query.lastError().text()));
            return;
        }
        // The rows go through a table in memory: one user's rows, written once.
        MemoryTable rows(QStringLiteral("ZIR_") + table->name);
        const QSqlRecord record = query.record();
        for (int c = 0; c < record.count(); ++c) {
            // Each result column becomes a field typed from the driver's type. Required and
            // readOnly are cleared so that every stored value, nulls included, can be posted as
            // read.
            FieldDef f = FieldForColumn(record.fieldName(c), record.field(c).metaType().id(), CatalogueFields());
            f.required = false;
            f.readOnly = false;
            rows.addField(f);
        }
        rows.open();
        while (query.next()) {
            rows.insert();
            for (int c = 0; c < record.count(); ++c)
                rows.setRawValue(c, query.value(c));
            rows.post();
        }
        // The connection is closed before the workbook is written, so it is not held during the
        // file write.
        iConn.close();
        WriteBackupWorkbook(rows, target, progress, messages);
    } catch (const std::exception &e) {
        LogLine(progress, masked(ErrorMessage(e)));
    }
}

} // namespace zira
