/*
 * Backs up the destination at the start of a run. BackupDestinationDatabase chooses by engine.
 * Access goes to BackupEmbeddedFile, which closes the staging database, checkpoints a leftover
 * write-ahead log and copies the file. Other engines go to BackupServer, which runs
 * BackupDatabaseSql; when that statement fails on an open connection, it falls back to
 * BackupTableAsWorkbook and WriteBackupWorkbook. Quoted builds both the identifiers and the file
 * literal. Every path only logs its outcome.
 */
#include "delivery/destination_backup.h"

#include "db/connection.h"
#include "db/database.h"
#include "delivery/backups.h"
#include "exports/export_data.h"
#include "common/file_io.h"
#include "validation/progress.h"
#include "zir/catalogue.h"
#include "zir/query_dataset.h"
#include "zir/tdados.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zira {

namespace {

// Doubles each closing character inside the text, then wraps it. For example, ("a]b", '[', ']')
// gives "[a]]b]" and ("O'Neil", '\'', '\'') gives "'O''Neil'".
QString Quoted(const QString &text, QChar open, QChar close)
{
    QString inner = text;
    inner.replace(close, QString(2, close));
    return open + inner + close;
}

void BackupEmbeddedFile(TDados *dados, const ConnectionFields &destination, const QDir &folder,
                        ProgressSink &progress)
{
    // completeBaseName drops only the last suffix, so "dados.v2.mdb" becomes "dados.v2.bak" in the
    // project folder.
    const QString target = folder.filePath(QFileInfo(destination.database).completeBaseName() + QStringLiteral(".bak"));
    if (SameFile(destination.database, target)) {
        LogLine(progress, QStringLiteral("A cópia de segurança da base destino não foi efetuada porque a origem e o "
                                         "destino são idênticos!"));
        return;
    }
    // `dados` may be null; then no staging database is closed or reopened.
    const bool wasOpen = dados && dados->ConexaoBD().isOpen();
    if (wasOpen)
        dados->CloseAllDatabase();
    // Rows still in the write-ahead log of a connection left open are not in
    // the file yet; a byte copy would miss them.
    if (QFile::exists(destination.database + QStringLiteral("-wal"))) {
        // TRUNCATE folds the log into the main file; a DbError is ignored so the byte copy still
        // runs.
        try {
            Database db;
            db.open(EmbeddedTarget(destination.database), Database::OpenMode::MustExist);
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        } catch (const DbError &) {
        }
    }
    if (CopyReplacing(destination.database, target))
        LogLine(progress, QStringLiteral("Backup da base destino efetuado! Arquivo \"%1\" pronto!").arg(target));
    else
        LogLine(progress, QStringLiteral("A cópia de segurança da base destino não foi efetuada!"));
    if (wasOpen)
        dados->OpenAllDatabase(false);
}

} // namespace

void WriteBackupWorkbook(Dataset &rows, const QString &target, ProgressSink &progress, MessageSink *messages)
{
    // An empty table gives only this log line and no file.
    if (rows.recordCount() == 0) {
        LogLine(progress, QStringLiteral("Não há dados para cópia de segurança da base destino!"));
        return;
    }
    LogLine(progress, QStringLiteral("Efetuando cópia de segurança da base destino (em formato MS-Excel)..."));
    QString eMessage;
    // On success, the message ExportData puts in eMessage is logged; on failure, only the writer's
    // own reports to `messages` remain.
    if (ExportData(rows, target, {}, ExportOptions(), messages, &eMessage))
        LogLine(progress, eMessage);
}

namespace {

// The rows of the destination table as a workbook, for a server that keeps
// its backups to itself.
void BackupTableAsWorkbook(Database &db, const QString &targetTable, const QDir &folder, ProgressSink &progress,
                           MessageSink *messages)
{
    const QString target = folder.filePath(targetTable + QStringLiteral("-backup.xls"));
    // An unknown table is thrown and caught below, so it shares the same log line as a failed
    // query.
    const TableDef *table = FindTable(targetTable);
    QueryDataset rows(db);
    rows.setKnownFields(CatalogueFields());
    try {
        if (!table)
            throw DataError(QStringLiteral("Tabela %1 desconhecida.").arg(targetTable));
        // The table name comes from the catalogue, never straight from targetTable.
        rows.setSql(QStringLiteral("SELECT * FROM ") + table->name);
        rows.open();
    } catch (const DataError &) {
        LogLine(progress, QStringLiteral("A cópia de segurança da base destino não foi efetuada!"));
        return;
    }
    WriteBackupWorkbook(rows, target, progress, messages);
}

void BackupServer(const Providers &providers, const ConnectionFields &destination, const QString &targetTable,
                  const QDir &folder, ProgressSink &progress, MessageSink *messages)
{
    const QString target = folder.filePath(destination.database + QStringLiteral(".bak"));
    Database db;
    try {
        db.open(DestinationConnectionString(providers, destination), Database::OpenMode::MustExist);
        // On success the connection is closed here, so the workbook fallback below is skipped.
        db.exec(BackupDatabaseSql(db.engine(), destination.database, target));
        LogLine(progress, QStringLiteral("Backup da base destino efetuado! Arquivo \"%1\" pronto!").arg(target));
        db.close();
    } catch (const DbError &e) {
        // The password is masked before the server's error text reaches the log.
        LogLine(progress, MaskedMessage(e.message(), destination.password));
    }
    // Still open only when the backup statement itself failed. If the open failed, there is no
    // connection and no workbook.
    if (db.isOpen()) {
        BackupTableAsWorkbook(db, targetTable, folder, progress, messages);
        db.close();
    }
}

} // namespace

// For example, SQL Server with database "my]db" and file "x.bak" gives "BACKUP DATABASE [my]]db]
// TO DISK='x.bak' WITH INIT".
QString BackupDatabaseSql(Engine engine, const QString &database, const QString &file)
{
    QString name;
    if (engine == Engine::SQLServer)
        name = Quoted(database, QLatin1Char('['), QLatin1Char(']'));
    else if (engine == Engine::MySQL)
        name = Quoted(database, QLatin1Char('`'), QLatin1Char('`'));
    else
        name = Quoted(database, QLatin1Char('"'), QLatin1Char('"'));
    return QStringLiteral("BACKUP DATABASE ") + name + QStringLiteral(" TO DISK=") +
           Quoted(file, QLatin1Char('\''), QLatin1Char('\'')) + QStringLiteral(" WITH INIT");
}

void BackupDestinationDatabase(TDados *dados, const Providers &providers, const ConnectionFields &destination,
                               const QString &projectFolder, const QString &targetTable, ProgressSink &progress,
                               MessageSink *messages)
{
    QDir().mkpath(projectFolder);
    const QDir folder(projectFolder);
    LogLine(progress, QStringLiteral("Preparando cópia da base destino \"%1\"...").arg(destination.database));
    // Only the Access choice is copied as a file; every other engine is asked to back itself up.
    if (destination.engine == EngineChoice::Access)
        BackupEmbeddedFile(dados, destination, folder, progress);
    else
        BackupServer(providers, destination, targetTable, folder, progress, messages);
}

} // namespace zira
