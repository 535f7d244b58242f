#include "cli/database_command.h"

#include "common/message.h"
#include "db/database.h"
#include "db/providers.h"
#include "schema/staging.h"
#include "zira_version.h"

#include <QFileInfo>
#include <cstdio>

namespace zira {

namespace {

int usage()
{
    std::fprintf(stderr, "uso: zirassist database upgrade ARQUIVO|CONEXAO\n");
    return 2;
}

void printLine(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", text.toUtf8().constData());
    std::fflush(stream);
}

int upgrade(const QString &target)
{
    StderrMessageSink sink;
    Database db;
    bool newer = false;
    bool upToDate = false;
    if (target.contains(QLatin1Char('='))) {
        OpenStagingString(db, target, sink, newer, &upToDate);
    } else {
        StagingParams params;
        params.database = QFileInfo(target).absoluteFilePath();
        OpenStaging(db, DetectInstalledProviders(), params, sink, newer, &upToDate);
    }
    if (!db.isOpen())
        return 1;
    QString stored;
    try {
        stored = StoredSchemaVersion(db);
    } catch (const DbError &e) {
        printLine(stderr, e.message());
        return 1;
    }
    printLine(stdout, stored);
    if (newer) {
        printLine(stderr, QStringLiteral("O banco de dados está na versão %1, mais nova que a do programa (%2); "
                                         "nada foi alterado.")
                              .arg(stored, QString::fromLatin1(version::ProgramVersion)));
        return 1;
    }
    return upToDate ? 0 : 1;
}

} // namespace

int RunDatabaseCommand(const QStringList &args)
{
    if (args.size() == 2 && args.at(0) == QLatin1String("upgrade") && !args.at(1).isEmpty())
        return upgrade(args.at(1));
    return usage();
}

} // namespace zira
