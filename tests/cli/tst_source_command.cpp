// "zirassist source show": what a user sees of a file before any run.
#include "../common_test/run_program.h"
#include "../common_test/file_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each slot runs the built program's "source show" subcommand on files it writes, then checks the
// exact standard output and error, the exit code, and what detection leaves in Schema.ini beside
// the file. QTest runs the slots in the order they are declared, so slots writing into the shared
// m_dir see each other's Schema.ini: typedFixedWidth replaces the one delimitedText's detection
// wrote, and layoutOption adds its own section to it.
class TestSourceCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    using Result = zira::test::ProgramResult;

    Result run(const QStringList &args) { return zira::test::RunProgram(args, m_dir.path()); }

private slots:
    void delimitedText()
    {
        const QString path = m_dir.filePath(QStringLiteral("clientes.csv"));
        // The quoted OBS of the first record holds a CRLF that belongs to the value and does not
        // start a record; the last record lies past "--rows 2", so it must not be printed.
        zira::test::writeAll(path, "CODIGO;NOME;OBS\r\n"
                                   "007;Jo\xE3o;\"linha 1\r\nlinha 2\"\r\n"
                                   "008;;a\\b\tc\r\n"
                                   "009;Z\xE9;\r\n");
        const Result r = run({"source", "show", path, "--rows", "2"});
        QCOMPARE(r.exitCode, 0);
        // The preview escapes whatever would break its one-line, tab-separated records: the CRLF
        // comes out as \r\n, the backslash doubled and the tab as \t, while the empty NOME of 008
        // stays an empty field between two tabs. Every column detected in a text file is typed
        // Texto, width 255.
        QCOMPARE(r.out, QStringLiteral("Tipo: Texto\n"
                                       "Formato: Delimited(;)\n"
                                       "Codificação: ANSI (1252) (sem marca de ordem de bytes nem UTF-8 válido "
                                       "nas primeiras linhas).\n"
                                       "Colunas: 3\n"
                                       "CODIGO\tTexto\t255\n"
                                       "NOME\tTexto\t255\n"
                                       "OBS\tTexto\t255\n"
                                       "\n"
                                       "CODIGO\tNOME\tOBS\n"
                                       "007\tJoão\tlinha 1\\r\\nlinha 2\n"
                                       "008\t\ta\\\\b\\tc\n"));
        // Detection wrote the section a text reader needs.
        QVERIFY(zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini"))).contains("[clientes.csv]"));
    }

    void typedFixedWidth()
    {
        const QString path = m_dir.filePath(QStringLiteral("fixo.txt"));
        // One decimal comma in three lines: detection still sees fixed width.
        zira::test::writeAll(path, "00012  1.234,5001/02/2024S\r\n00013     -2.0031/12/1999N\r\n00014         701/01/2000S\r\n");
        // Written before the run, this replaces the whole Schema.ini in m_dir, [clientes.csv]
        // included, and the run takes layout and types from it, hence the third output line. Each
        // record is 5 + 10 + 10 + 1 = 26 characters, the widths given here.
        zira::test::writeAll(m_dir.filePath(QStringLiteral("Schema.ini")),
                             "[fixo.txt]\r\nFormat=FixedLength\r\nCol1=CODIGO Long Width 5\r\n"
                             "Col2=Valor Pago Double Width 10\r\nCol3=DATA DateTime Width 10\r\nCol4=ATIVO Bit Width 1\r\n");
        const Result r = run({"source", "show", path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.section(QLatin1Char('\n'), 0, 8),
                 QStringLiteral("Tipo: Texto\nFormato: FixedLength\nLayout FixedLength escolhido em Schema.ini.\n"
                                "Codificação: ANSI (1252) (sem marca de ordem de bytes nem UTF-8 válido nas primeiras "
                                "linhas).\nColunas: 4\nCODIGO\tInteiro\t5\n"
                                "Valor Pago\tNumérico\t10\nDATA\tData/Hora\t10\nATIVO\tLógico\t1"));
        // Traced: "00012" as Long gives 12, "  1.234,50" with "," as decimal mark gives 1234.5,
        // "01/02/2024" read day first gives 2024-02-01, and S and N in the Bit column give 1 and
        // 0.
        QCOMPARE(r.out.section(QLatin1Char('\n'), 10),
                 QStringLiteral("CODIGO\tValor Pago\tDATA\tATIVO\n12\t1234.5\t2024-02-01\t1\n13\t-2.00\t1999-12-31\t0\n"
                                "14\t7\t2000-01-01\t1\n"));
        // "1.234,50" makes "," the column's decimal mark: "-2.00" reads otherwise and is shown as it stands.
    }

    // Columns typed as numbers read by one decimal mark per column: the
    // section's DecimalSymbol, else the one the column's values show; a
    // column of values such as "1.500" only is read the Brazilian way.
    void numbersByColumn_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QString>("shown");
        // QTD is Long, so "1.000" gives 1000 in every row. Here PRECO holds only "1.500" and
        // "2.000", so their dots are thousands marks: 1500 and 2000.
        QTest::newRow("thousands") << QByteArray() << QByteArray("1.000;1.500\r\n2;2.000\r\n") << "1000\t1500\n2\t2000\n";
        // "12.5" shows the dot as this column's decimal mark, so "1.500" in the same column
        // becomes 1.5.
        QTest::newRow("dot decimal") << QByteArray() << QByteArray("1.000;1.500\r\n2;12.5\r\n") << "1000\t1.5\n2\t12.5\n";
        // DecimalSymbol in the section decides over the values: the lone "1.500" becomes 1.5, not
        // 1500.
        QTest::newRow("DecimalSymbol") << QByteArray("DecimalSymbol=.\r\n") << QByteArray("7;1.500\r\n")
                                       << "7\t1.5\n";
        // "3,5" makes the comma the decimal mark, so the dot in "1.500" is a thousands mark: 1500,
        // and "3,5" gives 3.5.
        QTest::newRow("comma decimal") << QByteArray() << QByteArray("7;1.500\r\n8;3,5\r\n") << "7\t1500\n8\t3.5\n";
    }
    void numbersByColumn()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, records);
        QFETCH(QString, shown);
        // Each row gets a folder of its own, so the section written below is the only one its run
        // can find.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.csv"));
        zira::test::writeAll(path, "QTD;PRECO\r\n" + records);
        zira::test::writeAll(dir.filePath(QStringLiteral("Schema.ini")),
                             "[n.csv]\r\nFormat=Delimited(;)\r\nColNameHeader=True\r\n" + section
                                 + "Col1=QTD Long\r\nCol2=PRECO Double\r\n");
        const Result r = zira::test::RunProgram({"source", "show", path}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.section(QLatin1Char('\n'), 8), QStringLiteral("QTD\tPRECO\n") + shown);
    }

    // Nothing to show, or nothing that says how to read it: both refused, as run refuses them.
    void emptyOrUnknownFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("err");
        // The empty file is refused although its extension is known; the ".dat" file is refused
        // although its contents are plain delimited text, the message naming extension or type.
        QTest::newRow("empty") << "vazio.csv" << QByteArray() << "está vazio.";
        QTest::newRow("unknown extension") << "dados.dat" << QByteArray("a;b\r\n1;2\r\n")
                                           << "Extensão ou tipo de arquivo não identificado!";
    }
    void emptyOrUnknownFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, err);
        const QString path = m_dir.filePath(name);
        zira::test::writeAll(path, bytes);
        const Result r = run({"source", "show", path});
        // Exit 1 marks a refused file; errorsAndUsage shows that a malformed command line gives 2
        // instead.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    void workbook()
    {
        // Whole numbers come out as digits, sheets by their own names.
        const Result r = run({"source", "show", QStringLiteral(ZIRA_FIXTURES "/workbooks/clientes.xlsx"), "--rows", "1"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Tipo: Planilha Excel\nFormato: Excel 12.0 Xml\nPlanilhas: "), qPrintable(r.out));
        QCOMPARE(r.out.section('\n', 2, 2), QStringLiteral("Planilhas: Plan1, Minha planilha"));
        // trimmed drops the final newline, so the last section is the single record "--rows 1"
        // asks for; its first field reads "001" and the 14-digit number is printed as plain
        // digits.
        const QString record = r.out.trimmed().section('\n', -1);
        QVERIFY2(record.startsWith("001\tAna Souza\t") && record.contains("\t12345678000195\t"), qPrintable(record));
    }

    void errorsAndUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::newRow("no file") << QStringList{"source", "show", "/nao/existe.txt"} << 1 << "Arquivo não encontrado";
        QTest::newRow("unknown option") << QStringList{"source", "show", "a.txt", "--x"} << 2 << "uso:";
        // A negative count is a usage error, while "--rows 0" is accepted, as
        // parallelDetectionsKeepEverySection runs it.
        QTest::newRow("bad rows") << QStringList{"source", "show", "a.txt", "--rows", "-1"} << 2 << "uso:";
        QTest::newRow("no subcommand") << QStringList{"source"} << 2 << "uso:";
        // --layout takes a name from a fixed set: "comma" is accepted, as layoutOption shows,
        // "colon" is not.
        QTest::newRow("unknown layout") << QStringList{"source", "show", "a.txt", "--layout", "colon"} << 2 << "uso:";
    }
    void errorsAndUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        const Result r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        // Neither a usage error nor a missing file prints anything to standard output; the message
        // goes to standard error.
        QVERIFY(r.out.isEmpty());
    }

    // --layout reads the file another way that once; the section stays.
    void layoutOption()
    {
        // The third field holds commas, so reading the file as comma-separated splits it
        // differently from the ";" detection finds.
        const QString path = m_dir.filePath(QStringLiteral("end.txt"));
        zira::test::writeAll(path, "Codigo;Nome;Endereco\r\n1;Ana;Rua A, 10, apto 3\r\n");
        Result r = run({"source", "show", path, "--rows", "1"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Tipo: Texto\nFormato: Delimited(;)\n"), qPrintable(r.out));
        QVERIFY2(r.out.endsWith("Codigo\tNome\tEndereco\n1\tAna\tRua A, 10, apto 3\n"), qPrintable(r.out));
        // Taken after the first run, whose detection wrote the section for end.txt; the last
        // comparison proves the --layout run leaves the file byte for byte as it was.
        const QByteArray schema = zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini")));
        r = run({"source", "show", path, "--rows", "1", "--layout", "comma"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Tipo: Texto\nFormato: CSVDelimited\n"
                                  "Layout CSVDelimited informado na linha de comando.\n"),
                 qPrintable(r.out));
        // Under CSVDelimited the header has no comma, so it is one column named
        // "Codigo;Nome;Endereco", and the record is cut at its first comma: "1;Ana;Rua A"; the
        // text after it is not shown.
        QVERIFY2(r.out.endsWith("Colunas: 1\nCodigo;Nome;Endereco\tTexto\t255\n\nCodigo;Nome;Endereco\n1;Ana;Rua A\n"),
                 qPrintable(r.out));
        QCOMPARE(zira::test::readAll(m_dir.filePath(QStringLiteral("Schema.ini"))), schema);
    }

    // A name that cannot be a section is read by a section kept in memory,
    // the layout printed being the layout read.
    void nameWithALineBreak()
    {
        // A folder of its own, so the check at the end proves nothing wrote a Schema.ini for this
        // file.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quebra\nde linha.txt"));
        zira::test::writeAll(path, "A;B\r\n1;2\r\n");
        const Result r = run({"source", "show", path});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Tipo: Texto\nFormato: Delimited(;)\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("foi mantida em memória: o nome do arquivo não cabe numa seção de Schema.ini."),
                 qPrintable(r.out));
        // The layout kept in memory is the one detection found, so the preview reads two columns
        // just as a written section would give.
        QVERIFY2(r.out.endsWith("Colunas: 2\nA\tTexto\t255\nB\tTexto\t255\n\nA\tB\n1\t2\n"), qPrintable(r.out));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Schema.ini"))));
    }

    void unreadableFile()
    {
        // A workbook that is no workbook: the reader's message, exit 1.
        const QString path = m_dir.filePath(QStringLiteral("falso.xlsx"));
        zira::test::writeAll(path, "isto não é uma planilha");
        const Result r = run({"source", "show", path});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(r.out.isEmpty());
        // The file still holds the bytes written here: a failed read leaves the source untouched.
        QCOMPARE(zira::test::readAll(path), QByteArray("isto não é uma planilha"));
    }
    // Detections of different files in one folder at the same time: each
    // writes its own section, and none is lost to another's rewrite. The
    // user's own section and the file's mode stay as they were.
    void parallelDetectionsKeepEverySection()
    {
        QTemporaryDir dir;
        // Six runs at once per round, over 8 rounds, so a section lost to overlapping rewrites has
        // many chances to show.
        const int files = 6;
        const QString schema = dir.filePath(QStringLiteral("Schema.ini"));
        for (int round = 0; round < 8; ++round) {
            // Each round starts from a Schema.ini holding only the user's section, with mode owner
            // read-write and group read.
            zira::test::writeAll(schema, "[manual.txt]\r\nFormat=TabDelimited\r\nCharacterSet=OEM\r\n");
            QVERIFY(QFile::setPermissions(schema, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup));
            QList<QProcess *> processes;
            for (int i = 0; i < files; ++i) {
                const QString path = dir.filePath(QStringLiteral("f%1_%2.csv").arg(round).arg(i));
                zira::test::writeAll(path, "A;B\r\n1;2\r\n");
                // All six processes are started before any is waited on, so their detections
                // overlap.
                auto *p = new QProcess(this);
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                // ZIRA_HOME points at m_dir, another folder, so the Schema.ini under test is the
                // one beside the data files.
                env.insert("ZIRA_HOME", m_dir.path());
                env.remove("DISPLAY");
                p->setProcessEnvironment(env);
                // "--rows 0" asks for no records: each run only detects and writes its section.
                p->start(ZIRA_BINARY, {"source", "show", path, "--rows", "0"});
                processes << p;
            }
            for (QProcess *p : processes) {
                QVERIFY(p->waitForFinished(60000));
                QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
                delete p;
            }
            const QByteArray ini = zira::test::readAll(schema);
            // The user's section must stay first and unchanged.
            QVERIFY2(ini.startsWith("[manual.txt]\r\nFormat=TabDelimited\r\nCharacterSet=OEM\r\n"), ini.constData());
            for (int i = 0; i < files; ++i)
                QVERIFY2(ini.contains(QStringLiteral("[f%1_%2.csv]").arg(round).arg(i).toUtf8()), ini.constData());
            // Exactly six sections say Delimited(;): none lost, none written twice.
            QCOMPARE(ini.count("Format=Delimited(;)"), files);
            // QFileInfo reports the owner bits as User bits too when the running user owns the
            // file, so this equals the mode set at the start of the round.
            QCOMPARE(QFileInfo(schema).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadUser | QFileDevice::WriteUser
                                                          | QFileDevice::ReadGroup);
            // Removed so the next round starts again from the user's section alone.
            QVERIFY(QFile::remove(schema));
        }
        // No lock file or temporary file is left in the customer's folder.
        QCOMPARE(QDir(dir.path()).entryList({"*ini*", ".*"}, QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSourceCommand)
#include "tst_source_command.moc"
