// The online destination from the command line, against the test MariaDB:
// the login of "online test" and a run that loads one tenant's rows.
#include "../common_test/file_bytes.h"
#include "../common_test/mysql_test_db.h"
#include "../common_test/run_program.h"

#include "db/database.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using zira::test::MySqlTestDb;

// Each test gets fresh server tables and a fresh home with one project "Teste", runs the program,
// and then reads the server's rows through its own connection.
class TestOnlineCommand : public QObject {
    Q_OBJECT

    MySqlTestDb *m_db = nullptr;
    // Opened in initTestCase with the test database's connection string; resets the tables in
    // init() and reads results without going through the program.
    zira::Database m_admin;
    // Replaced in every init(), which drops the previous test's folder, so no settings or files
    // carry over.
    std::unique_ptr<QTemporaryDir> m_home;
    // Built from the id that "project new" prints, joined to the home folder; refused-record files
    // and backups are looked for there.
    QString m_folder; // the project's own folder

    zira::test::ProgramResult run(const QStringList &args)
    {
        return zira::test::RunProgram(args, m_home->path(), m_home->path());
    }

    // Rows of one tenant as "code|name", ordered by code so the list compares the same on every
    // run; the id is a bound parameter.
    QStringList rowsOf(const QString &id)
    {
        QStringList rows;
        QSqlQuery q = m_admin.select(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM ZIR_Clientes WHERE cli_ID = :ID "
                                                    "ORDER BY cli_Codigo"),
                                     {{QStringLiteral("ID"), id}});
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        return rows;
    }

private slots:
    // On a failed connection QFAIL stops the suite before any test touches the server.
    void initTestCase()
    {
        m_db = new MySqlTestDb;
        if (!m_db->ok())
            QFAIL(qPrintable(m_db->error()));
        m_admin.open(m_db->connectionString());
    }
    // The admin connection is closed before the test database object is deleted.
    void cleanupTestCase()
    {
        m_admin.close();
        delete m_db;
    }

    // Two tenants each get a customer with code 1: "12" is the user who logs in, "99" must never
    // change. User 12 has password pw1 and is active.
    void init()
    {
        for (const char *sql : {
                 "DROP TABLE IF EXISTS ZIR_Clientes, ZIR_Pedidos, ZIR_Usuarios, ZIR_Parametros",
                 // Every column a staged customer may send, plus the tenant and sync columns.
                 "CREATE TABLE ZIR_Clientes (cli_ID VARCHAR(20) NOT NULL, cli_Codigo VARCHAR(20) NOT NULL, "
                 "cli_Nome VARCHAR(200), cli_Endereco1 VARCHAR(75), cli_Endereco2 VARCHAR(75), cli_Cidade VARCHAR(40), "
                 "cli_Estado VARCHAR(2), cli_CEP VARCHAR(10), cli_Fone VARCHAR(20), cli_Fax VARCHAR(20), "
                 "cli_Email VARCHAR(100), cli_RegFederal VARCHAR(20), cli_RegEstadual VARCHAR(20), "
                 "cli_Contato VARCHAR(50), cli_Representante VARCHAR(15), cli_Transportadora VARCHAR(15), "
                 "cli_Novo TINYINT, cli_Obs VARCHAR(255), cli_EntEndereco1 VARCHAR(75), cli_EntEndereco2 VARCHAR(75), "
                 "cli_EntCidade VARCHAR(40), cli_EntEstado VARCHAR(2), cli_EntCEP VARCHAR(10), cli_Restricao TINYINT, "
                 "cli_TabPreco INT, cli_Generico1 VARCHAR(20), cli_Condicao VARCHAR(10), cli_Desconto DOUBLE, "
                 "cli_Senha VARCHAR(20), cli_Distribuidor TINYINT, cli_LPStamp DATETIME, cli_LPSource VARCHAR(1), "
                 "cli_LPSync INT, PRIMARY KEY (cli_ID, cli_Codigo)) CHARACTER SET utf8mb4",
                 "INSERT INTO ZIR_Clientes (cli_ID, cli_Codigo, cli_Nome) VALUES ('12','1','Antigo'), ('99','1','Outro')",
                 "CREATE TABLE ZIR_Pedidos (ped_ID VARCHAR(20), ped_Numero INT)",
                 "CREATE TABLE ZIR_Usuarios (usr_ID VARCHAR(20), usr_Senha VARCHAR(40), usr_Ativo TINYINT(1))",
                 "INSERT INTO ZIR_Usuarios VALUES ('12','pw1',1)",
                 "CREATE TABLE ZIR_Parametros (Versao_Minima VARCHAR(20))",
             })
            m_admin.exec(QString::fromUtf8(sql));
        // AutoBkp=0 keeps backups off until backupOfTheUsersOnlineRows turns them on; the Deploy
        // lines point the program at the test server.
        m_home = std::make_unique<QTemporaryDir>();
        const QByteArray deploy = "[SZIRA]\r\nAutoBkp=0\r\n[Deploy]\r\n" + m_db->onlineDeployLines().toUtf8();
        zira::test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"), deploy);
        const zira::test::ProgramResult created = run({"project", "new", "Teste"});
        QCOMPARE(created.exitCode, 0);
        m_folder = QDir(m_home->path()).filePath(created.out.trimmed());
    }

    void login_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("right password") << "pw1" << 0 << "Teste de conexão executado com sucesso!";
        QTest::newRow("wrong password") << "pw2" << 1 << "Acesso inválido!";
    }
    // The project is named "teste" in lower case, so its lookup must ignore case; the admin
    // password of the test server must appear in neither stream.
    void login()
    {
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QCOMPARE(run({"project", "set", "Teste", "Web.Id=12", "Web.Pwd=" + password}).exitCode, 0);
        const zira::test::ProgramResult r = run({"online", "test", "--project", "teste"});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2((r.out + r.err).contains(text), qPrintable(r.out + r.err));
        QVERIFY(!(r.out + r.err).contains(MySqlTestDb::password()));
    }

    // The quoted name holds ";" and single quotes, testing both CSV quoting and the values sent to
    // the server. With --overwrite tenant 12 ends with only rows 5 and 6, its old row gone, while
    // tenant 99 keeps its row.
    void runLoadsOneTenant()
    {
        QCOMPARE(run({"project", "set", "Teste", "opc_ClienteCodigo=1", "Web.Load=1", "Web.Id=12", "Web.Pwd=pw1"}).exitCode, 0);
        const QString source = QDir(m_home->path()).filePath("c.csv");
        zira::test::writeAll(source, "cli_Codigo;cli_Nome\r\n5;\"Novo; 'x'\"\r\n6;Outro\r\n");
        const zira::test::ProgramResult r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source,
                                                 "--overwrite"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(rowsOf("12"), QStringList({"5|Novo; 'x'", "6|Outro"}));
        QCOMPARE(rowsOf("99"), QStringList{"1|Outro"});
        QVERIFY(!(r.out + r.err).contains(MySqlTestDb::password()));
    }

    // The run's online load logs in first: a user the server refuses changes
    // no row, even with --overwrite, and the run fails with the reason.
    void runLogsInFirst_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("activeType"); // of usr_Ativo
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << "errada" << "TINYINT(1)" << "Acesso inválido!";
        QTest::newRow("inactive user, TINYINT(1)") << "pw1" << "TINYINT(1)" << "Usuário inativo!";
        QTest::newRow("inactive user, BIT(1)") << "pw1" << "BIT(1)" << "Usuário inativo!";
    }
    // usr_Ativo is rebuilt as TINYINT(1) or BIT(1), so both column types must read as inactive.
    void runLogsInFirst()
    {
        QFETCH(QString, password);
        QFETCH(QString, activeType);
        QFETCH(QString, text);
        m_admin.exec(QStringLiteral("DROP TABLE ZIR_Usuarios"));
        m_admin.exec(QStringLiteral("CREATE TABLE ZIR_Usuarios (usr_ID VARCHAR(20), usr_Senha VARCHAR(40), usr_Ativo %1)")
                         .arg(activeType));
        // Active only with the wrong password, so that the password is what fails.
        m_admin.exec(QStringLiteral("INSERT INTO ZIR_Usuarios VALUES ('12', 'pw1', %1)")
                         .arg(password == QLatin1String("pw1") ? 0 : 1));
        QCOMPARE(run({"project", "set", "Teste", "opc_ClienteCodigo=1", "Web.Load=1", "Web.Id=12", "Web.Pwd=" + password})
                     .exitCode,
                 0);
        // The standalone login check must already fail with the same reason, on standard error.
        const zira::test::ProgramResult test = run({"online", "test", "--project", "Teste"});
        QCOMPARE(test.exitCode, 1);
        QVERIFY2(test.err.contains(text), qPrintable(test.out + test.err));
        const QString source = QDir(m_home->path()).filePath("c.csv");
        zira::test::writeAll(source, "cli_Codigo;cli_Nome\r\n5;Novo\r\n");
        const zira::test::ProgramResult r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source,
                                                 "--overwrite"});
        // The run fails with the reason on standard output, never reports the load done, and
        // leaves both tenants' rows as seeded although --overwrite was given.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(text), qPrintable(r.out + r.err));
        QVERIFY2(!r.out.contains("Base SZIR Online carregada!"), qPrintable(r.out));
        QCOMPARE(rowsOf("12"), QStringList{"1|Antigo"});
        QCOMPARE(rowsOf("99"), QStringList{"1|Outro"});
    }

    // An online table without a column sent refuses the records that carry
    // it: the run fails although the others arrived, and names the file that
    // holds the refused ones.
    void runWithRefusedRecords()
    {
        // Row 5 sends Recife in the dropped column and is refused; row 6 leaves it empty and
        // arrives, so 1 of 2 records is refused. Without --overwrite, "1|Antigo" stays beside
        // "6|Outro".
        m_admin.exec(QStringLiteral("ALTER TABLE ZIR_Clientes DROP COLUMN cli_Cidade"));
        QCOMPARE(run({"project", "set", "Teste", "opc_ClienteCodigo=1", "Web.Load=1", "Web.Id=12", "Web.Pwd=pw1"}).exitCode, 0);
        const QString source = QDir(m_home->path()).filePath("c.csv");
        zira::test::writeAll(source, "cli_Codigo;cli_Nome;cli_Cidade\r\n5;Novo;Recife\r\n6;Outro;\r\n");
        const zira::test::ProgramResult r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(rowsOf("12"), QStringList({"1|Antigo", "6|Outro"}));
        QVERIFY2(r.out.contains("Carga da base SZIR Online incompleta: 1 de 2 registros recusados!"), qPrintable(r.out));
        // Exactly one refused-records file must appear in the project folder, and the run must
        // name its full path.
        const QStringList files = QDir(m_folder).entryList({"Clientes_recusados_*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(r.out.contains("Registros recusados gravados em " + QDir(m_folder).filePath(files.first())));
    }

    // AutoBkp is switched on in the settings file after the project set, and the run must announce
    // a backup for user "12".
    void backupOfTheUsersOnlineRows()
    {
        QCOMPARE(run({"project", "set", "Teste", "opc_ClienteCodigo=1", "Web.Load=1", "Web.Id=12", "Web.Pwd=pw1"}).exitCode, 0);
        QString settings = QString::fromUtf8(zira::test::readAll(QDir(m_home->path()).filePath("zirassist.ini")));
        settings.replace("AutoBkp=0", "AutoBkp=1");
        zira::test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"), settings.toUtf8());
        const QString source = QDir(m_home->path()).filePath("c.csv");
        zira::test::writeAll(source, "cli_Codigo;cli_Nome\r\n5;Novo\r\n");
        const zira::test::ProgramResult r = run({"run", "--project", "Teste", "--table", "Clientes", "--source", source});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains("Preparando cópia da base destino de \"12\"..."));
        const QString backup = QDir(m_folder).filePath("ZIR_Clientes-backup.xls");
        // Read by an independent reader: this user's one row, nobody else's.
        QProcess p;
        // xlrd reads the workbook apart from the program: nrows - 1 drops the header, and the
        // first three cells of the first data row must be tenant 12's seeded row, the only one
        // before the load.
        p.start("/usr/bin/python3", {"-c", "import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                                           "print(s.nrows - 1, s.row_values(1)[:3])",
                                     backup});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QString("1 ['12', '1', 'Antigo']"));
    }
};

// Starts a QCoreApplication only, so this suite runs without a display.
QTEST_GUILESS_MAIN(TestOnlineCommand)
#include "tst_online_command.moc"
