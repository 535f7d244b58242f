// The relation page's lists: what leaves them when pairs are made, deleted,
// undone, found by name or restored, and which pair turns current. The pairs
// themselves are tested in tests/relations.
#include "app/wizard.h"

#include "settings/ini_file.h"

#include <QTest>

#include "../common_test/recording_sink.h"

using namespace zira;

namespace {

// Turns each pair into "source=target", keeping pair order, so a whole pair list can be compared
// as one string list.
QStringList RowTexts(const QList<Relation> &rows)
{
    QStringList out;
    for (const Relation &r : rows)
        out << r.source + QLatin1Char('=') + r.target;
    return out;
}

// Transportadoras offers three fields: Código, Nome, Denominação.
struct SmallPage {
    RelationSet set;
    RelationLists lists;
    // Chooses the target before filling the source, the order every case in this file follows. The
    // page starts with sources A, B, C, targets Código, Nome, Denominação, no pairs and no current
    // row.
    SmallPage()
    {
        ChooseTarget(set, lists, QStringLiteral("Transportadoras"), TargetFields(QStringLiteral("Transportadoras")),
                     QStringLiteral("Destino: Transportadoras.KPX"));
        FillSource(set, lists, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                   QStringLiteral("t.txt"));
    }
};

} // namespace

class TestRelationPage : public QObject {
    Q_OBJECT

private slots:
    // Each row chooses a table, fills the sources in the given order and runs AutoRelate. It then
    // names the sources left unpaired and the targets taken, the targets given by display name.
    void autoRelate_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("leftSources");
        QTest::addColumn<QStringList>("takenTargets"); // display names gone from the targets

        // CODIGO, Nome and cli_Cidade, written in upper case, as named and with the table's
        // prefix, all find a Clientes target and no source is left.
        QTest::newRow("prefix retry, direct name, letter case")
            << "Clientes" << QStringList{"CODIGO", "Nome", "cli_Cidade"} << QStringList{}
            << QStringList{"Código", "Nome", "Cidade"};
        // CLI_NOME and endereco1 find Nome and Endereço; Telefone finds nothing and stays a
        // source.
        QTest::newRow("whole names in other letter case")
            << "Clientes" << QStringList{"CLI_NOME", "endereco1", "Telefone"} << QStringList{"Telefone"}
            << QStringList{"Nome", "Endereço"};
        // CODIGO and cli_Codigo both leave the sources while only Código leaves the targets, so
        // the two sources pair with one target.
        QTest::newRow("two sources on one target")
            << "Clientes" << QStringList{"CODIGO", "X", "cli_Codigo"} << QStringList{"X"} << QStringList{"Código"};
        // All four sources pair, Obs with Observação; the check removes taken targets one at a
        // time, so only the remaining targets' order is compared.
        QTest::newRow("rows in source order, not field order")
            << "Clientes" << QStringList{"Cidade", "Obs", "Codigo", "Nome"} << QStringList{}
            << QStringList{"Cidade", "Observação", "Código", "Nome"};
        // In Estoques, PRODUTO and Data find targets while Qtde does not.
        QTest::newRow("hidden always-offered target")
            << "Estoques" << QStringList{"PRODUTO", "Data", "Qtde"} << QStringList{"Qtde"}
            << QStringList{"Produto", "Data"};
        // In Estados, uf_Nome still finds Nome while Sigla stays a source.
        QTest::newRow("no prefix to retry with")
            << "Estados" << QStringList{"Sigla", "uf_Nome"} << QStringList{"Sigla"} << QStringList{"Nome"};
        // In Descontos neither Registro nor desc_Registro pairs, while Percentual does.
        QTest::newRow("auto-number is no target")
            << "Descontos" << QStringList{"Registro", "desc_Registro", "Percentual"}
            << QStringList{"Registro", "desc_Registro"} << QStringList{"Percentual"};
        // In Produtos, UnidadeNegocio finds UN and pro_Codigo finds Código, while un_Nome stays
        // unpaired.
        QTest::newRow("looked-up field is no target")
            << "Produtos" << QStringList{"un_Nome", "UnidadeNegocio", "pro_Codigo"} << QStringList{"un_Nome"}
            << QStringList{"UN", "Código"};
        // No pair at all: AutoRelate returns false and both lists stay whole.
        QTest::newRow("nothing matches") << "Clientes" << QStringList{"A", "B"} << QStringList{"A", "B"}
                                         << QStringList{};
    }
    // AutoRelate returns whether any pair was made. The targets left keep their first order, and
    // the first row turns current when a pair exists; otherwise currentRow is -1.
    void autoRelate()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, leftSources);
        QFETCH(QStringList, takenTargets);

        RelationSet set;
        RelationLists lists;
        ChooseTarget(set, lists, table, TargetFields(table), QStringLiteral("Destino: ") + table);
        FillSource(set, lists, sources, QStringLiteral("fonte.txt"));
        const QStringList targetsBefore = lists.targets;

        QCOMPARE(AutoRelate(set, lists), !takenTargets.isEmpty());
        QCOMPARE(lists.sources, leftSources);
        // What is left keeps its first order.
        QStringList expectedTargets = targetsBefore;
        for (const QString &t : takenTargets)
            expectedTargets.removeOne(t);
        QCOMPARE(lists.targets, expectedTargets);
        QCOMPARE(lists.currentRow, set.pairs.isEmpty() ? -1 : 0);
    }

    // A pair made by hand, Codigo=Nome, survives AutoRelate. Codigo is no longer a source and the
    // Nome target is taken, so the source Nome finds nothing; AutoRelate returns false and Nome
    // stays listed.
    void autoRelateKeepsExistingPairs()
    {
        RelationSet set;
        RelationLists lists;
        ChooseTarget(set, lists, QStringLiteral("Clientes"), TargetFields(QStringLiteral("Clientes")),
                     QStringLiteral("Destino: Clientes"));
        FillSource(set, lists, {QStringLiteral("Nome"), QStringLiteral("Codigo")}, QStringLiteral("c.txt"));
        // Indexes are into the lists as they stand: source 1 is Codigo and target 1 is Nome.
        QCOMPARE(AddRelation(set, lists, 1, 1), AddResult::Added); // Codigo=Nome, on purpose
        QVERIFY(!AutoRelate(set, lists));
        QCOMPARE(RowTexts(set.pairs), QStringList{"Codigo=Nome"});
        QCOMPARE(lists.sources, QStringList{"Nome"});
    }

    // Source and target are indexes into the page's current lists, with -1 for no selection. Enter
    // passes the sink, which shows the message; a drop passes none.
    void addRelation_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("enter"); // Enter shows the message; a drop does not
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("targets");

        const QStringList allSources{"A", "B", "C"};
        const QStringList allTargets{"Código", "Nome", "Denominação"};
        // Indexes 1 and 2 pair B with Denominação, and both leave their lists.
        QTest::newRow("both selected") << 1 << 2 << true << int(AddResult::Added) << "" << QStringList{"B=Denominação"}
                                       << QStringList{"A", "C"} << QStringList{"Código", "Nome"};
        QTest::newRow("only a target") << -1 << 0 << true << int(AddResult::SourceMissing) << "Selecione uma origem!"
                                       << QStringList{} << allSources << allTargets;
        QTest::newRow("only a source") << 0 << -1 << true << int(AddResult::TargetMissing) << "Selecione um destino!"
                                       << QStringList{} << allSources << allTargets;
        // Index 3 in a list of three counts as no source selected.
        QTest::newRow("source beyond the list") << 3 << 0 << true << int(AddResult::SourceMissing)
                                                << "Selecione uma origem!" << QStringList{} << allSources
                                                << allTargets;
        // With nothing selected the result is NoSelection, and no message is shown even on Enter.
        QTest::newRow("no selection") << -1 << -1 << true << int(AddResult::NoSelection) << "" << QStringList{}
                                      << allSources << allTargets;
        QTest::newRow("drop without a target") << 0 << -1 << false << int(AddResult::TargetMissing) << ""
                                               << QStringList{} << allSources << allTargets;
    }
    // The new pair's row turns current, so when no pair is made currentRow stays -1.
    void addRelation()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(bool, enter);
        QFETCH(int, result);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, targets);

        SmallPage p;
        test::RecordingSink sink;
        QCOMPARE(int(AddRelation(p.set, p.lists, source, target, enter ? &sink : nullptr)), result);
        QCOMPARE(sink.plain, message.isEmpty() ? QStringList{} : QStringList{message});
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(RowTexts(p.set.pairs), rows);
        QCOMPARE(p.lists.sources, sources);
        QCOMPARE(p.lists.targets, targets);
        QCOMPARE(p.lists.currentRow, int(rows.size()) - 1);
    }

    // The second call's indexes are into the shortened lists. After A=Código the sources are B, C
    // and the targets Nome, Denominação, so 1 and 1 pair C with Denominação, which becomes row 1
    // and current.
    void addMakesLastRowCurrent()
    {
        SmallPage p;
        QCOMPARE(AddRelation(p.set, p.lists, 0, 0), AddResult::Added);
        QCOMPARE(AddRelation(p.set, p.lists, 1, 1), AddResult::Added);
        QCOMPARE(RowTexts(p.set.pairs), (QStringList{"A=Código", "C=Denominação"}));
        QCOMPARE(p.lists.currentRow, 1);
    }

    // The page holds two pairs, and each row deletes one with an answer to the confirmation. A
    // deleted pair's names are appended to the ends of both lists, not put back in their first
    // places.
    void deleteRelation_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<int>("currentRow");

        // Before: rows A=Código, B=Nome; sources [C]; targets [Denominação]; row 1 current.
        QTest::newRow("yes: names go to the ends")
            << 0 << MsgResult::Yes << QStringList{"B=Nome"} << QStringList{"C", "A"}
            << QStringList{"Denominação", "Código"} << 0;
        // Deleting the last row makes the row before it current.
        QTest::newRow("yes on the last row: the one before turns current")
            << 1 << MsgResult::Yes << QStringList{"A=Código"} << QStringList{"C", "B"}
            << QStringList{"Denominação", "Nome"} << 0;
        QTest::newRow("no keeps everything") << 0 << MsgResult::No << QStringList{"A=Código", "B=Nome"}
                                             << QStringList{"C"} << QStringList{"Denominação"} << 1;
        // With no row or a row beyond the list, nothing is asked and nothing changes; the answer
        // given goes unused.
        QTest::newRow("no current row asks nothing")
            << -1 << MsgResult::Yes << QStringList{"A=Código", "B=Nome"} << QStringList{"C"}
            << QStringList{"Denominação"} << 1;
        QTest::newRow("row beyond the list asks nothing")
            << 2 << MsgResult::Yes << QStringList{"A=Código", "B=Nome"} << QStringList{"C"}
            << QStringList{"Denominação"} << 1;
    }
    // The second AddRelation(0, 0) reaches B and Nome, the first entries left after A=Código.
    // DeleteRelation returns true only when a pair was removed.
    void deleteRelation()
    {
        QFETCH(int, row);
        QFETCH(int, answer);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, targets);
        QFETCH(int, currentRow);

        SmallPage p;
        AddRelation(p.set, p.lists, 0, 0);
        AddRelation(p.set, p.lists, 0, 0);
        test::RecordingSink sink;
        sink.answers = {answer};
        QCOMPARE(DeleteRelation(p.set, p.lists, row, sink), rows.size() == 1);
        QCOMPARE(RowTexts(p.set.pairs), rows);
        QCOMPARE(p.lists.sources, sources);
        QCOMPARE(p.lists.targets, targets);
        QCOMPARE(p.lists.currentRow, currentRow);
    }

    // pairs is how many pairs stand when RestartRelations runs; undone says whether they should
    // end cleared.
    void restart_data()
    {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("undone");

        QTest::newRow("yes with pairs") << 2 << MsgResult::Yes << true;
        QTest::newRow("no with pairs") << 2 << MsgResult::No << false;
        QTest::newRow("no pairs asks nothing") << 0 << MsgResult::Yes << false;
    }
    // With pairs it asks once: Yes clears every pair and restores both lists to their first order
    // with no current row, while No leaves everything as it was. With no pairs it asks nothing and
    // returns false.
    void restart()
    {
        QFETCH(int, pairs);
        QFETCH(int, answer);
        QFETCH(bool, undone);

        SmallPage p;
        // Pairs made out of order, and one undone, so the lists are shuffled.
        test::RecordingSink quiet;
        // Two Yes answers, one for each DeleteRelation that may run below.
        quiet.answers = {MsgResult::Yes, MsgResult::Yes};
        // C=Nome, then A=Código. Deleting row 0 sends C and Nome to the ends, leaving sources B, C
        // and targets Denominação, Nome. Then either A=Código is deleted as well (sources B, C, A)
        // or B pairs with Denominação. Either way neither list is in its first order.
        AddRelation(p.set, p.lists, 2, 1);
        AddRelation(p.set, p.lists, 0, 0);
        DeleteRelation(p.set, p.lists, 0, quiet);
        if (pairs == 0)
            DeleteRelation(p.set, p.lists, 0, quiet);
        else
            AddRelation(p.set, p.lists, 0, 0);
        QCOMPARE(int(p.set.pairs.size()), pairs);
        // A copy of the page, to show that No changes nothing.
        const SmallPage before = p;

        test::RecordingSink sink;
        sink.answers = {answer};
        QCOMPARE(RestartRelations(p.set, p.lists, sink), undone);
        QCOMPARE(sink.messages,
                 pairs > 0 ? QStringList{"Todos os relacionamentos serão desfeitos. Confirmar?"} : QStringList{});
        if (undone) {
            QVERIFY(p.set.pairs.isEmpty());
            QCOMPARE(p.lists.sources, (QStringList{"A", "B", "C"}));
            QCOMPARE(p.lists.targets, (QStringList{"Código", "Nome", "Denominação"}));
            QCOMPARE(p.lists.currentRow, -1);
        } else {
            QCOMPARE(p.set.pairs, before.set.pairs);
            QCOMPARE(p.lists.sources, before.lists.sources);
            QCOMPARE(p.lists.targets, before.lists.targets);
        }
    }

    // The columns the reopened file offers, and how many pairs the stored Clientes lines should
    // give back.
    void restore_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("pairs");

        QTest::newRow("all columns present") << QStringList{"CIDADE", "CODIGO", "NOME"} << 3;
        // UF has no stored line, so only CODIGO and CIDADE pair and UF stays a source.
        QTest::newRow("a vanished column is skipped") << QStringList{"CODIGO", "CIDADE", "UF"} << 2;
        // Letter case does not matter: the project stores codigo and NOME, and the file's Codigo
        // and nome still pair.
        QTest::newRow("source spelled as the file has it") << QStringList{"Codigo", "nome"} << 2;
        QTest::newRow("no column left") << QStringList{"X"} << 0;
    }
    // The cli_ keys name target fields and their values name sources; only lines whose source is
    // among the file's columns become pairs. Every source and every target field is either listed
    // or paired, never both. The source title takes the file name passed in, and the target title
    // stays as ChooseTarget set it.
    void restore()
    {
        QFETCH(QStringList, sources);
        QFETCH(int, pairs);

        const IniFile project = IniFile::fromBytes(
            "[Clientes]\nDatabase=c.txt\ncli_Nome=NOME\ncli_Codigo=codigo\ncli_Cidade=CIDADE\n");
        RelationSet set;
        RelationLists lists;
        ChooseTarget(set, lists, QStringLiteral("Clientes"), TargetFields(QStringLiteral("Clientes")),
                     QStringLiteral("Destino: Clientes.KPX"));
        RestoreRelations(set, lists, project, sources, QStringLiteral("clientes.txt"));

        QCOMPARE(int(set.pairs.size()), pairs);
        QCOMPARE(lists.sourceTitle, QStringLiteral("Origem: clientes.txt"));
        QCOMPARE(lists.targetTitle, QStringLiteral("Destino: Clientes.KPX"));
        QCOMPARE(lists.sources.size() + set.pairs.size(), sources.size());
        QCOMPARE(lists.targets.size() + set.pairs.size(), set.targetFields.size());
        for (const Relation &r : std::as_const(set.pairs)) {
            QVERIFY(!lists.sources.contains(r.source));
            QVERIFY(!lists.targets.contains(r.target));
        }
        QCOMPARE(lists.currentRow, pairs > 0 ? 0 : -1);
    }

    // Reopening the source clears the pairs but not the targets: the targets
    // of earlier pairs stay out of them until the next choice of a table.
    void reopeningKeepsTargetList()
    {
        RelationSet set;
        RelationLists lists;
        const QList<TargetField> fields = TargetFields(QStringLiteral("Transportadoras"));
        ChooseTarget(set, lists, QStringLiteral("Transportadoras"), fields, QStringLiteral("Destino: Transportadoras"));
        FillSource(set, lists, {QStringLiteral("Codigo"), QStringLiteral("Nome")}, QStringLiteral("a.txt"));
        // Codigo and Nome pair with Código and Nome, leaving only Denominação as a target.
        QVERIFY(AutoRelate(set, lists));
        // Restoring from an empty project offers the same two columns from another file.
        RestoreRelations(set, lists, IniFile(), {QStringLiteral("Codigo"), QStringLiteral("Nome")},
                         QStringLiteral("b.txt"));
        QVERIFY(set.pairs.isEmpty());
        QCOMPARE(lists.sources, (QStringList{"Codigo", "Nome"}));
        QCOMPARE(lists.targets, QStringList{"Denominação"});
        // Choosing the table again refills the targets in their first order.
        ChooseTarget(set, lists, QStringLiteral("Transportadoras"), fields, QStringLiteral("Destino: Transportadoras"));
        QCOMPARE(lists.targets, (QStringList{"Código", "Nome", "Denominação"}));
    }

    // MakeConfirmationCopy takes the titles shown on the page and the pairs in source order: Nome
    // before CODIGO, as they were filled.
    void confirmationCopyTakesThePageTitles()
    {
        RelationSet set;
        RelationLists lists;
        ChooseTarget(set, lists, QStringLiteral("Clientes"), TargetFields(QStringLiteral("Clientes")),
                     QStringLiteral("Destino: Clientes@Web"));
        FillSource(set, lists, {QStringLiteral("Nome"), QStringLiteral("CODIGO")}, QStringLiteral("clientes.csv"));
        QVERIFY(AutoRelate(set, lists));

        const ConfirmationCopy copy = MakeConfirmationCopy(set, lists);
        QCOMPARE(copy.sourceTitle, QStringLiteral("Origem: clientes.csv"));
        QCOMPARE(copy.targetTitle, QStringLiteral("Destino: Clientes@Web"));
        QCOMPARE(RowTexts(copy.rows), (QStringList{"Nome=Nome", "CODIGO=Código"}));
    }
};

QTEST_GUILESS_MAIN(TestRelationPage)
#include "tst_relation_page.moc"
