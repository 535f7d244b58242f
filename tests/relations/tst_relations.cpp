/*
 * Exercises the relation logic that pairs source columns with the fields of a catalogue table. It
 * covers the prefix and field list each table offers, the destination title, automatic and manual
 * pairing, and deletion and restart behind confirmations. It also covers saving pairs to a project
 * INI file, restoring them from one, and the text written to the log. Most tests are data-driven:
 * each `_data` slot fills rows that the slot of the same name reads back with QFETCH. Pairs are
 * compared as "source=target" strings built by RowTexts. Rows builds pairs back from such strings.
 * initTestCase points ZIRA_HOME at a temporary directory, and storeRoundTrip later writes its
 * project files into that same directory.
 */
#include "relations/relations.h"

#include "settings/ini_file.h"

#include <QTemporaryDir>

#include <algorithm>
#include <QTest>

#include "../common_test/recording_sink.h"

using namespace zira;

namespace {

// Flattens pairs into "source=target" strings, keeping their order, so whole lists compare with
// one QCOMPARE and print readably when a check fails.
QStringList RowTexts(const QList<Relation> &rows)
{
    QStringList out;
    for (const Relation &r : rows)
        out << r.source + QLatin1Char('=') + r.target;
    return out;
}

// Inverse of RowTexts: it splits each text at its first '=', so any later '=' stays in the target.
// For example, "A;B=Nome" gives source "A;B" and target "Nome".
QList<Relation> Rows(const QStringList &texts)
{
    QList<Relation> out;
    for (const QString &t : texts) {
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        out.append({t.left(eq), t.mid(eq + 1)});
    }
    return out;
}

// Same flattening for offered fields, as "name=displayName", so a field's internal name and the
// label shown for it are checked together.
QStringList FieldTexts(const QList<TargetField> &fields)
{
    QStringList out;
    for (const TargetField &f : fields)
        out << f.name + QLatin1Char('=') + f.displayName;
    return out;
}

// Transportadoras offers three fields: Código, Nome, Denominação.
RelationSet SmallSet()
{
    RelationSet set;
    // The target is chosen before the sources are filled. The sources A, B and C are the ones
    // addRelation, deleteRelation and restart build their pairs on.
    ChooseTarget(set, QStringLiteral("Transportadoras"));
    FillSource(set, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    return set;
}

// A project file whose [Clientes] section mixes settings keys with two relation keys in mixed
// letter case, next to [Project] and [Produtos] sections. storeRoundTrip checks that a save
// rewrites only the relation keys. The old cli_Fax and CLI_NOME values disappear whenever the new
// pairs do not name them, while settings and other sections keep their text.
const QByteArray kProjectFile = "[Project]\n"
                                "Folder=/srv/zir\n"
                                "[Clientes]\n"
                                "Database=/srv/zir/clientes.txt\n"
                                "Table=clientes#txt\n"
                                "Type=1\n"
                                "IgnoreEmpty=0\n"
                                "UpdateOnly=1\n"
                                "CodbarAuto=1\n"
                                "CodbarStart=0500\n"
                                "cli_Fax=FAX_ANTIGO\n"
                                "CLI_NOME=NOME_ANTIGO\n"
                                "[Produtos]\n"
                                "pro_Codigo=COD\n";

} // namespace

// One QTemporaryDir lives for the whole run; every slot after initTestCase relies on ZIRA_HOME
// pointing inside it.
class TestRelations : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    // The prefix lookup is exact in letter case: "clientes" gets no prefix, while TargetFields
    // below accepts that spelling. A known table without a prefix and an unknown table both give
    // an empty string.
    void targetPrefix_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("Clientes") << "Clientes" << "cli_";
        QTest::newRow("UnidadesNegocio") << "UnidadesNegocio" << "un_";
        QTest::newRow("OpcoesExtras") << "OpcoesExtras" << "opc_";
        QTest::newRow("Estados has none") << "Estados" << "";
        QTest::newRow("other letter case") << "clientes" << "";
        QTest::newRow("unknown") << "Vendas" << "";
    }
    void targetPrefix()
    {
        QFETCH(QString, table);
        QFETCH(QString, prefix);
        QCOMPARE(TargetPrefix(table), prefix);
    }

    // Each row gives the number of offered fields, the first few as "name=display" in order, the
    // last one, and internal names that must not appear. The rows show what the offer drops, such
    // as auto-numbers, the Senhas code and the looked-up un_Nome. They also show that some hidden
    // fields, like passwords and product keys, stay in.
    void targetFields_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("head"); // the first entries, in order
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("Descontos without its auto-number")
            << "Descontos" << 2 << QStringList{"desc_Percentual=Percentual"} << "desc_ValorMinimo=Valor Mínimo"
            << QStringList{"desc_Registro"};
        QTest::newRow("Estoques offers its hidden product")
            << "Estoques" << 3
            << QStringList{"est_Produto=Produto", "est_Data=Data"} << "est_Estoque=Estoque" << QStringList{"est_Id"};
        QTest::newRow("Precos offers its hidden product")
            << "Precos" << 3 << QStringList{"pre_Codigo=Tabela", "pre_Produto=Produto"} << "pre_Preco=Preço"
            << QStringList{};
        QTest::newRow("Senhas offers the password, not the code")
            << "Senhas" << 6 << QStringList{"sen_Usuario=Usuário", "sen_Senha=Senha"} << "sen_Opcoes=Edita Opções"
            << QStringList{"sen_Codigo"};
        QTest::newRow("Clientes offers all its hidden fields")
            << "Clientes" << 29 << QStringList{"cli_Codigo=Código", "cli_Nome=Nome", "cli_Endereco1=Endereço"}
            << "cli_Generico1=Genérico #1" << QStringList{};
        QTest::newRow("table name in other letter case")
            << "clientes" << 29 << QStringList{"cli_Codigo=Código"} << "cli_Generico1=Genérico #1" << QStringList{};
        QTest::newRow("Produtos without its looked-up name")
            << "Produtos" << 31 << QStringList{"pro_UnidadeNegocio=UN", "pro_Codigo=Código", "pro_CodBarras=Cód.Barras"}
            << "pro_Destaque=Destaque" << QStringList{"un_Nome"};
        QTest::newRow("Representantes ends with its hidden password")
            << "Representantes" << 7 << QStringList{"rep_Codigo=Código"} << "rep_Senha=Senha" << QStringList{};
        // A table without a dataset and an unknown table both yield an empty list, so last is
        // compared with an empty string.
        QTest::newRow("table without a dataset") << "Parametros" << 0 << QStringList{} << "" << QStringList{};
        QTest::newRow("unknown table") << "Vendas" << 0 << QStringList{} << "" << QStringList{};
    }
    void targetFields()
    {
        QFETCH(QString, table);
        QFETCH(int, count);
        QFETCH(QStringList, head);
        QFETCH(QString, last);
        QFETCH(QStringList, absent);

        const QList<TargetField> fields = TargetFields(table);
        const QStringList texts = FieldTexts(fields);
        QCOMPARE(int(texts.size()), count);
        QCOMPARE(texts.mid(0, head.size()), head);
        // last() must not be called on an empty list, hence the guard that maps an empty offer to
        // an empty QString.
        QCOMPARE(texts.isEmpty() ? QString() : texts.last(), last);
        // Each absent name is checked against the internal name alone; QVERIFY2 prints the name
        // that was wrongly offered.
        for (const QString &name : absent)
            QVERIFY2(std::none_of(fields.begin(), fields.end(), [&](const TargetField &f) { return f.name == name; }),
                     qPrintable(name));
    }

    // The filter on a dataset's own fields, one field at a time.
    void targetFieldFilter_data()
    {
        // offered holds the expected display name. An empty label falls back to the internal name.
        // Hidden fields are dropped unless the name is one like cli_Senha. Looked-up fields and
        // the AutoInc type are dropped. An Integer is dropped only when it is read-only.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<QString>("offered"); // display name; empty: not offered

        const int text = int(FieldType::String);
        QTest::newRow("visible text") << "x_Nome" << "Nome" << text << true << false << false << "Nome";
        QTest::newRow("no label shows the name") << "x_Nome" << "" << text << true << false << false << "x_Nome";
        QTest::newRow("hidden") << "x_Obs" << "Obs" << text << false << false << false << "";
        QTest::newRow("hidden but always offered") << "cli_Senha" << "Senha" << text << false << false << false
                                                   << "Senha";
        QTest::newRow("looked up") << "un_Nome" << "UN" << text << true << false << true << "";
        QTest::newRow("auto-increment kind") << "x_Id" << "Id" << int(FieldType::AutoInc) << true << true << false
                                             << "";
        QTest::newRow("identity integer") << "x_Reg" << "Reg" << int(FieldType::Integer) << true << true << false
                                          << "";
        QTest::newRow("plain integer") << "x_Qtd" << "Qtd" << int(FieldType::Integer) << true << false << false
                                          << "Qtd";
    }
    void targetFieldFilter()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(int, type);
        QFETCH(bool, visible);
        QFETCH(bool, readOnly);
        QFETCH(bool, lookup);
        QFETCH(QString, offered);

        // A default field placed ahead of the one under test checks that the filter keeps field
        // order and judges each field alone. With its empty label, that default field is offered
        // under its name.
        FieldDef before;
        before.name = QStringLiteral("x_Antes");
        FieldDef f;
        f.name = name;
        f.label = label;
        f.type = FieldType(type);
        f.visible = visible;
        f.readOnly = readOnly;
        f.lookup = lookup;
        const QList<TargetField> fields = TargetFields(QList<FieldDef>{before, f});
        QList<TargetField> expected{{QStringLiteral("x_Antes"), QStringLiteral("x_Antes")}};
        if (!offered.isEmpty())
            expected.append({name, offered});
        QCOMPARE(fields, expected);
    }

    // The title is "Destino: " plus the table, then a suffix chosen by destination kind. An
    // archive adds ".KPX", an embedded engine adds the database file name, a server engine adds
    // the server, online adds "@Web", and no destination adds nothing.
    void targetTitle_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("database");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("title");

        QTest::newRow("archive") << true << false << false << "" << "Destino: Clientes.KPX";
        QTest::newRow("embedded file") << false << true << false << "ACCESS" << "Destino: Clientes@SZIR.mdb";
        QTest::newRow("server engine") << false << true << false << "SQLSERVER" << "Destino: Clientes@srv01";
        QTest::newRow("MySQL") << false << true << false << "MYSQL" << "Destino: Clientes@srv01";
        QTest::newRow("online") << false << false << true << "" << "Destino: Clientes@Web";
        QTest::newRow("none chosen") << false << false << false << "ACCESS" << "Destino: Clientes";
    }
    void targetTitle()
    {
        QFETCH(bool, archive);
        QFETCH(bool, database);
        QFETCH(bool, online);
        QFETCH(QString, engine);
        QFETCH(QString, title);

        DeliveryDestination d;
        // Kinds are tested in the order archive, database, online; the engine, server and file are
        // filled for every row, so only the kinds that use them may show them.
        d.kind = archive ? Destination::Archive : database ? Destination::Database
                                                          : online ? Destination::Online : Destination::None;
        d.database.engine = ParseEngineChoice(engine);
        d.database.server = QStringLiteral("srv01");
        d.database.database = QStringLiteral("/home/zir/dados/SZIR.mdb");
        // The first check uses a forward-slash path and the second repeats it with backslashes,
        // expecting the same title. The file name is therefore taken after either kind of
        // separator, e.g. "SZIR.mdb" from both.
        QCOMPARE(RelationTargetTitle(QStringLiteral("Clientes"), d), title);
        d.database.database = QStringLiteral("C:\\ZIR\\SZIR.mdb"); // a path a project file may keep: backslashes
        QCOMPARE(RelationTargetTitle(QStringLiteral("Clientes"), d), title);
    }

    // What leaves the page's lists is checked in tests/app/tst_relation_page.cpp.
    void autoRelate_data()
    {
        // A source matches an offered display name or internal name in any letter case. If nothing
        // matches, the table prefix is put before it and tried again, so CODIGO becomes cli_CODIGO
        // and matches Código. Unmatched sources are left out, several sources may share one
        // target, and rows follow source order.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("prefix retry, direct name, letter case")
            << "Clientes" << QStringList{"CODIGO", "Nome", "cli_Cidade"}
            << QStringList{"CODIGO=Código", "Nome=Nome", "cli_Cidade=Cidade"};
        QTest::newRow("whole names in other letter case")
            << "Clientes" << QStringList{"CLI_NOME", "endereco1", "Telefone"}
            << QStringList{"CLI_NOME=Nome", "endereco1=Endereço"};
        QTest::newRow("two sources on one target")
            << "Clientes" << QStringList{"CODIGO", "X", "cli_Codigo"}
            << QStringList{"CODIGO=Código", "cli_Codigo=Código"};
        QTest::newRow("rows in source order, not field order")
            << "Clientes" << QStringList{"Cidade", "Obs", "Codigo", "Nome"}
            << QStringList{"Cidade=Cidade", "Obs=Observação", "Codigo=Código", "Nome=Nome"};
        QTest::newRow("hidden always-offered target")
            << "Estoques" << QStringList{"PRODUTO", "Data", "Qtde"} << QStringList{"PRODUTO=Produto", "Data=Data"};
        // Estados has no prefix, so only the whole internal name uf_Nome finds its field and Sigla
        // stays unpaired.
        QTest::newRow("no prefix to retry with")
            << "Estados" << QStringList{"Sigla", "uf_Nome"} << QStringList{"uf_Nome=Nome"};
        // Neither Registro nor desc_Registro pairs, because desc_Registro is not among the offered
        // fields that AutoRelate matches against.
        QTest::newRow("auto-number is no target")
            << "Descontos" << QStringList{"Registro", "desc_Registro", "Percentual"}
            << QStringList{"Percentual=Percentual"};
        QTest::newRow("looked-up field is no target")
            << "Produtos" << QStringList{"un_Nome", "UnidadeNegocio", "pro_Codigo"}
            << QStringList{"UnidadeNegocio=UN", "pro_Codigo=Código"};
        QTest::newRow("nothing matches") << "Clientes" << QStringList{"A", "B"} << QStringList{};
    }
    void autoRelate()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, rows);

        RelationSet set;
        ChooseTarget(set, table);
        FillSource(set, sources);

        // The set starts with no pairs, so AutoRelate must return true exactly when it added some;
        // the source list itself stays as filled.
        QCOMPARE(AutoRelate(set), !rows.isEmpty());
        QCOMPARE(RowTexts(set.pairs), rows);
        QCOMPARE(set.sourceColumns, sources);
    }

    // With one pair already present, AutoRelate adds nothing and returns false. It leaves that
    // pair as it is, even though the source Nome would match the target Nome on its own.
    void autoRelateKeepsExistingPairs()
    {
        RelationSet set;
        ChooseTarget(set, QStringLiteral("Clientes"));
        FillSource(set, {QStringLiteral("Nome"), QStringLiteral("Codigo")});
        QCOMPARE(AddRelation(set, QStringLiteral("Codigo"), QStringLiteral("Nome")), AddResult::Added); // on purpose
        QVERIFY(!AutoRelate(set));
        QCOMPARE(RowTexts(set.pairs), QStringList{"Codigo=Nome"});
    }

    // Before each row the set holds A=Código. A missing source and a missing target each have
    // their own result and hint. The hint appears only when enter supplies a sink. When nothing is
    // chosen, the result is NoSelection with no hint at all.
    void addRelation_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("enter"); // Enter shows the message; a drop does not
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");

        QTest::newRow("both chosen") << "B" << "Denominação" << true << int(AddResult::Added) << "";
        QTest::newRow("only a target") << "" << "Código" << true << int(AddResult::SourceMissing)
                                       << "Selecione uma origem!";
        QTest::newRow("only a source") << "A" << "" << true << int(AddResult::TargetMissing)
                                       << "Selecione um destino!";
        QTest::newRow("nothing chosen") << "" << "" << true << int(AddResult::NoSelection) << "";
        QTest::newRow("drop without a target") << "A" << "" << false << int(AddResult::TargetMissing) << "";
    }
    void addRelation()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, enter);
        QFETCH(int, result);
        QFETCH(QString, message);

        RelationSet set = SmallSet();
        AddRelation(set, QStringLiteral("A"), QStringLiteral("Código"));
        test::RecordingSink sink;
        // A null sink stands for a drop: the result is the same as with Enter, but nothing is
        // shown.
        QCOMPARE(int(AddRelation(set, source, target, enter ? &sink : nullptr)), result);
        // The hint is a plain notice: it lands in sink.plain. sink.messages, which records the
        // questions asked in deleteRelation and restart, stays empty.
        QCOMPARE(sink.plain, message.isEmpty() ? QStringList{} : QStringList{message});
        QVERIFY(sink.messages.isEmpty());
        QStringList rows{"A=Código"};
        if (result == int(AddResult::Added))
            rows << source + QLatin1Char('=') + target; // the new pair comes last
        QCOMPARE(RowTexts(set.pairs), rows);
        // Adding or refusing a pair never touches the source list.
        QCOMPARE(set.sourceColumns, (QStringList{"A", "B", "C"}));
    }

    void deleteRelation_data()
    {
        // answer is the sink's canned reply, and asked says whether a question is expected at all.
        // gone is the pair returned as deleted, empty when none is.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("gone");

        // Before: pairs A=Código, B=Nome.
        QTest::newRow("yes on the first") << 0 << MsgResult::Yes << true << QStringList{"B=Nome"} << "A=Código";
        QTest::newRow("yes on the last") << 1 << MsgResult::Yes << true << QStringList{"A=Código"} << "B=Nome";
        QTest::newRow("no keeps everything") << 0 << MsgResult::No << true << QStringList{"A=Código", "B=Nome"}
                                             << "";
        // A row of -1 or one past the end returns nothing without asking, so the canned answer is
        // never consumed.
        QTest::newRow("no current row asks nothing") << -1 << MsgResult::Yes << false
                                                     << QStringList{"A=Código", "B=Nome"} << "";
        QTest::newRow("row beyond the list asks nothing") << 2 << MsgResult::Yes << false
                                                          << QStringList{"A=Código", "B=Nome"} << "";
    }
    void deleteRelation()
    {
        QFETCH(int, row);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QStringList, rows);
        QFETCH(QString, gone);

        RelationSet set = SmallSet();
        AddRelation(set, QStringLiteral("A"), QStringLiteral("Código"));
        AddRelation(set, QStringLiteral("B"), QStringLiteral("Nome"));
        test::RecordingSink sink;
        sink.answers = {answer};
        // DeleteRelation returns the removed pair only for a valid row answered with Yes;
        // otherwise the list is left whole.
        const std::optional<Relation> deleted = DeleteRelation(set, row, sink);
        QCOMPARE(deleted.has_value(), asked && answer == MsgResult::Yes);
        QCOMPARE(deleted ? RowTexts({*deleted}).first() : QString(), gone);
        QCOMPARE(sink.messages, asked ? QStringList{"Excluir a relação selecionada?"} : QStringList{});
        if (asked) {
            QCOMPARE(sink.kinds.first(), MessageKind::Confirmation);
            QCOMPARE(sink.lastButtons, MessageButtons(Btn::Yes | Btn::No));
        }
        QCOMPARE(RowTexts(set.pairs), rows);
    }

    void restart_data()
    {
        // Restart asks only when pairs exist; a Yes clears the pairs but leaves sources and target
        // fields.
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("undone");

        QTest::newRow("yes with pairs") << 2 << MsgResult::Yes << true;
        QTest::newRow("no with pairs") << 2 << MsgResult::No << false;
        QTest::newRow("no pairs asks nothing") << 0 << MsgResult::Yes << false;
    }
    void restart()
    {
        QFETCH(int, pairs);
        QFETCH(int, answer);
        QFETCH(bool, undone);

        RelationSet set = SmallSet();
        if (pairs > 0) {
            AddRelation(set, QStringLiteral("C"), QStringLiteral("Nome"));
            AddRelation(set, QStringLiteral("A"), QStringLiteral("Código"));
        }
        QCOMPARE(int(set.pairs.size()), pairs);
        // A copy taken before the call, so after a No, or with no pairs, every part of the set can
        // be compared as unchanged.
        const RelationSet before = set;

        test::RecordingSink sink;
        sink.answers = {answer};
        QCOMPARE(RestartRelations(set, sink), undone);
        QCOMPARE(sink.messages,
                 pairs > 0 ? QStringList{"Todos os relacionamentos serão desfeitos. Confirmar?"} : QStringList{});
        // The restart question is a Warning, while deleteRelation asks with a Confirmation.
        if (pairs > 0)
            QCOMPARE(sink.kinds.first(), MessageKind::Warning);
        QCOMPARE(set.pairs, undone ? QList<Relation>{} : before.pairs);
        QCOMPARE(set.sourceColumns, before.sourceColumns);
        QCOMPARE(set.targetFields, before.targetFields);
    }

    void storeRoundTrip_data()
    {
        // relations are the saved pairs as "source=display". keys are the relation keys [Clientes]
        // holds afterwards, as "field=source" in save order. restored is what RestoreRelations
        // builds back, in target field order, so Código comes before Nome.
        QTest::addColumn<QStringList>("relations");
        QTest::addColumn<QStringList>("keys"); // relation keys of [Clientes] after the save, in file order
        QTest::addColumn<QStringList>("restored");

        QTest::newRow("restored in field order")
            << QStringList{"Nome=Nome", "CODIGO=Código"} << QStringList{"cli_Nome=Nome", "cli_Codigo=CODIGO"}
            << QStringList{"CODIGO=Código", "Nome=Nome"};
        QTest::newRow("hidden always-offered targets")
            << QStringList{"SENHA=Senha", "NOVO=Novo"} << QStringList{"cli_Senha=SENHA", "cli_Novo=NOVO"}
            << QStringList{"SENHA=Senha", "NOVO=Novo"};
        // Both rows name Código; the file keeps a single cli_Codigo key holding the later source.
        QTest::newRow("a later row for the same field wins")
            << QStringList{"CODIGO=Código", "cli_Codigo=Código"} << QStringList{"cli_Codigo=cli_Codigo"}
            << QStringList{"cli_Codigo=Código"};
        QTest::newRow("unknown display name is left out")
            << QStringList{"X=Não existe", "Fax=Fax"} << QStringList{"cli_Fax=Fax"} << QStringList{"Fax=Fax"};
        // An empty save still removes the old cli_Fax and CLI_NOME keys, as the empty keys list
        // shows.
        QTest::newRow("no pairs clear the stored ones") << QStringList{} << QStringList{} << QStringList{};
    }
    void storeRoundTrip()
    {
        QFETCH(QStringList, relations);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, restored);

        // Each row gets its own file named after its data tag, so rows never see one another's
        // saves.
        const QString path = m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag()));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kProjectFile);
        }
        IniFile project(path, IniFile::Access::Private);
        // A fixed time, so the TimeStamp written can be compared exactly in its day/month/year
        // hours:minutes:seconds form.
        const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
        QVERIFY(SaveRelations(project, QStringLiteral("Clientes"), Rows(relations), now));

        // Read back through a second IniFile opened on the same path, so the checks see what the
        // file now holds.
        const IniFile reread(path);
        // Settings keys and TimeStamp are filtered out; whatever else remains in [Clientes] counts
        // as a relation key.
        const QStringList others{"Database", "Table", "Type", "IgnoreEmpty", "UpdateOnly", "CodbarAuto",
                                 "CodbarStart", "TimeStamp"};
        QStringList relationKeys;
        for (const QString &k : reread.keys(QStringLiteral("Clientes")))
            if (!others.contains(k))
                relationKeys << k + QLatin1Char('=') + reread.readString(QStringLiteral("Clientes"), k);
        QCOMPARE(relationKeys, keys);

        // The save must keep every settings key, the other sections and CodbarStart's leading zero
        // exactly as written.
        QCOMPARE(reread.readString("Clientes", "Database"), QStringLiteral("/srv/zir/clientes.txt"));
        QCOMPARE(reread.readString("Clientes", "Table"), QStringLiteral("clientes#txt"));
        QCOMPARE(reread.readString("Clientes", "Type"), QStringLiteral("1"));
        QCOMPARE(reread.readString("Clientes", "IgnoreEmpty"), QStringLiteral("0"));
        QCOMPARE(reread.readString("Clientes", "UpdateOnly"), QStringLiteral("1"));
        QCOMPARE(reread.readString("Clientes", "CodbarAuto"), QStringLiteral("1"));
        QCOMPARE(reread.readString("Clientes", "CodbarStart"), QStringLiteral("0500"));
        QCOMPARE(reread.readString("Clientes", "TimeStamp"), QStringLiteral("05/03/2024 14:07:09"));
        QCOMPARE(reread.readString("Produtos", "pro_Codigo"), QStringLiteral("COD"));
        QCOMPARE(reread.readString("Project", "Folder"), QStringLiteral("/srv/zir"));

        // One source list serves all rows; it holds every source any row saved, so only unknown
        // display names are lost on the way back.
        const QStringList sources{"CODIGO", "Nome", "SENHA", "NOVO", "cli_Codigo", "Fax", "X"};
        QCOMPARE(RowTexts(RestoreRelations(reread, QStringLiteral("Clientes"), sources,
                                           TargetFields(QStringLiteral("Clientes")))),
                 restored);
    }

    void restore_data()
    {
        // Each row restores from an in-memory file into a set whose earlier pair OUTRA=Código must
        // be gone afterwards. Pairs come back in target field order and use each source as the
        // sources list spells it. Columns that vanished are skipped. Keys that are settings,
        // look-ups, unknown fields or other tables' sections give no pair. Section and key names
        // match in any letter case.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("rows");

        const QByteArray stored = "[Clientes]\nDatabase=c.txt\ncli_Nome=NOME\ncli_Codigo=codigo\ncli_Cidade=CIDADE\n";
        QTest::newRow("all columns present") << stored << QStringList{"CIDADE", "CODIGO", "NOME"}
                                             << QStringList{"CODIGO=Código", "NOME=Nome", "CIDADE=Cidade"};
        QTest::newRow("a vanished column is skipped") << stored << QStringList{"CODIGO", "CIDADE", "UF"}
                                                      << QStringList{"CODIGO=Código", "CIDADE=Cidade"};
        QTest::newRow("source spelled as the file has it") << stored << QStringList{"Codigo", "nome"}
                                                           << QStringList{"Codigo=Código", "nome=Nome"};
        QTest::newRow("no column left") << stored << QStringList{"X"} << QStringList{};
        QTest::newRow("keys that name no target field")
            << QByteArray("[Clientes]\nDatabase=Nome\ncli_Inexistente=Nome\nun_Nome=Nome\n") << QStringList{"Nome"}
            << QStringList{};
        QTest::newRow("another table's section") << QByteArray("[Produtos]\ncli_Nome=NOME\n") << QStringList{"NOME"}
                                                 << QStringList{};
        QTest::newRow("section and keys in other letter case")
            << QByteArray("[CLIENTES]\nCLI_NOME=NOME\n") << QStringList{"NOME"} << QStringList{"NOME=Nome"};
    }
    void restore()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, rows);

        const IniFile project = IniFile::fromBytes(file);
        RelationSet set;
        ChooseTarget(set, QStringLiteral("Clientes"));
        AddRelation(set, QStringLiteral("OUTRA"), QStringLiteral("Código")); // an earlier pair goes
        // This overload replaces the sources and the pairs and keeps the target fields of
        // Clientes, as the three checks below show.
        RestoreRelations(set, project, sources);

        QCOMPARE(RowTexts(set.pairs), rows);
        QCOMPARE(set.sourceColumns, sources);
        QCOMPARE(set.targetFields, TargetFields(QStringLiteral("Clientes")));
    }

    // AutoRelate pairs both sources here. The copy bundles the caption, both titles and the rows
    // in source order, and RelationLogTarget strips "Destino: " from the target title for the log.
    void confirmationCopy()
    {
        RelationSet set;
        ChooseTarget(set, QStringLiteral("Clientes"));
        FillSource(set, {QStringLiteral("Nome"), QStringLiteral("CODIGO")});
        QVERIFY(AutoRelate(set));

        const ConfirmationCopy copy = MakeConfirmationCopy(set, RelationSourceTitle(QStringLiteral("clientes.csv")),
                                                           QStringLiteral("Destino: Clientes@Web"));
        QCOMPARE(copy.caption, QStringLiteral("Relacionamento"));
        QCOMPARE(copy.sourceTitle, QStringLiteral("Origem: clientes.csv"));
        QCOMPARE(copy.targetTitle, QStringLiteral("Destino: Clientes@Web"));
        QCOMPARE(RowTexts(copy.rows), (QStringList{"Nome=Nome", "CODIGO=Código"}));
        QCOMPARE(RelationLogTarget(copy.targetTitle), QStringLiteral("Clientes@Web"));
    }

    void logText_data()
    {
        // Rows are joined with ';'. A row is quoted when it holds a blank, a semicolon, a double
        // quote or a control character, and a quote inside it is doubled. Accented letters alone
        // need no quotes, and no rows give an empty string.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("text");

        QTest::newRow("plain rows") << QStringList{"CODIGO=Código", "NOME=Nome"} << "CODIGO=Código;NOME=Nome";
        QTest::newRow("accents need no quotes") << QStringList{"AÇÃO=Descrição"} << "AÇÃO=Descrição";
        QTest::newRow("blank in the target") << QStringList{"DESC=Descrição Reduzida", "UN=UN"}
                                             << "\"DESC=Descrição Reduzida\";UN=UN";
        QTest::newRow("semicolon in the source") << QStringList{"A;B=Nome"} << "\"A;B=Nome\"";
        QTest::newRow("double quote doubled") << QStringList{"COD\"X=Código"} << "\"COD\"\"X=Código\"";
        QTest::newRow("tab") << QStringList{"A\tB=Nome"} << "\"A\tB=Nome\"";
        QTest::newRow("other control character") << QStringList{QStringLiteral("A\x01=Nome")}
                                                 << QStringLiteral("\"A\x01=Nome\"");
        QTest::newRow("no rows") << QStringList{} << "";
    }
    void logText()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, text);
        QCOMPARE(RelationLogText(Rows(rows)), text);
    }

    void logTarget_data()
    {
        // Every "Destino: " is removed regardless of letter case; a title without that prefix,
        // even the bare word, is returned as it stands.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("target");
        QTest::newRow("archive") << "Destino: Clientes.KPX" << "Clientes.KPX";
        QTest::newRow("letter case ignored") << "DESTINO: Produtos@srv01" << "Produtos@srv01";
        QTest::newRow("every occurrence") << "Destino: Destino: Senhas" << "Senhas";
        QTest::newRow("title before any choice") << "Destino" << "Destino";
    }
    void logTarget()
    {
        QFETCH(QString, title);
        QFETCH(QString, target);
        QCOMPARE(RelationLogTarget(title), target);
    }
};

// Runs without a GUI application; none of these slots create widgets.
QTEST_GUILESS_MAIN(TestRelations)
#include "tst_relations.moc"
