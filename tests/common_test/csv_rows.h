// A delimited file as an independent reader sees it: Python's csv module,
// code page 1252, ";" between fields. The lines are checked too: each must
// end in CR LF.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zira::test {

// Runs a Python script that prints its rows as JSON; the rows, or one row
// holding the script's error.
inline QList<QStringList> PythonRows(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {{QStringLiteral("python3: ") + QString::fromUtf8(p.readAllStandardError())}};
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// The rows of `path`, or one row holding the reader's error.
inline QList<QStringList> Cp1252CsvRows(const QString &path)
{
    return PythonRows(QStringLiteral("import csv, json, sys\n"
                                     "raw = open(sys.argv[1], 'rb').read()\n"
                                     "assert raw.endswith(b'\\r\\n') and b'\\n' not in raw.replace(b'\\r\\n', b''), 'line ends'\n"
                                     "rows = list(csv.reader(raw.decode('cp1252').splitlines(), delimiter=';'))\n"
                                     "print(json.dumps(rows))"),
                      {path});
}

} // namespace zira::test
