/*
 * Builds the command-line help from two static tables: one holds each command's synopsis and
 * option text, the other the exception kinds that `--decide` takes. CommandUsage turns synopsis
 * lines into a block that starts with "uso: ". CommandHelp adds the options, the kinds table for
 * "run" and the exit-status text. UsageError writes the usage to standard error and returns 2, and
 * PrintHelp writes the full help to standard output. An unknown command name gets an empty text
 * from both CommandUsage and CommandHelp.
 */
#include "cli/help.h"

#include "cli/output.h"
#include "validation/decisions.h"

#include <cstdio>

namespace zira {

namespace {

// Every text is a literal: option and synopsis texts are read as UTF-8, and names are compared and
// converted as Latin-1, which holds because they are ASCII.
struct CommandText {
    const char *name;
    // Each synopsis line ends with a newline, which is how the text is later split into lines;
    // continuation lines bring their own indentation.
    const char *synopsis; // lines after "uso: " / "       "
    // An empty options text is caught by testing its first character, as the "help" entry needs.
    const char *options;  // the option list, empty when the synopsis says all
};

// Synopses and options of every command. Each synopsis line starts with
// "zirassist"; continuation lines start with blanks.
const CommandText kCommands[] = {
    {"database", "zirassist database upgrade ARQUIVO|CONEXAO\n",
     "  ARQUIVO           base do motor embutido: criada quando falta, tabelas que faltam\n"
     "                    criadas e esquema atualizado\n"
     "  CONEXAO           cadeia de conexão (contém \"=\") de uma base MySQL ou SQL Server;\n"
     "                    ZIRA_PASSWORD fornece a senha (PWD) que a cadeia omite\n"
     "  Imprime a versão do esquema; sai com 0 quando ela é a do programa.\n"},
    {"source", "zirassist source show ARQUIVO [--sheet PLANILHA] [--rows N]\n"
               "                      [--layout tab|comma|semicolon|pipe|fixed]\n",
     "  --sheet PLANILHA  a planilha de uma pasta de trabalho (padrão: a primeira)\n"
     "  --rows N          quantos registros mostrar (padrão: 10)\n"
     "  --layout L        o formato de um arquivo texto, acima da detecção e do Schema.ini:\n"
     "                    tab, comma (vírgula), semicolon (ponto e vírgula), pipe (barra\n"
     "                    vertical) ou fixed (largura fixa)\n"
     "  Escreve a seção do Schema.ini de um arquivo texto, como o assistente.\n"},
    {"project", "zirassist project list\n"
                "zirassist project new NOME\n"
                "zirassist project set NOME CAMPO=VALOR... | SECAO.CHAVE=VALOR... | Tabela.campo=Coluna...\n"
                "zirassist project fields TABELA|options\n"
                "zirassist project show NOME\n"
                "zirassist project rename NOME NOVO\n"
                "zirassist project delete NOME [--yes]\n"
                "zirassist project clear NOME TABELA... [--yes]\n",
     "  list              uma linha por projeto: id, tabulação, nome\n"
     "  new NOME          cria o projeto (\"Incluir NOVO\") e imprime seu id\n"
     "  set NOME ...      CAMPO=VALOR: campo das opções do projeto (opc_ClienteCodigo=1);\n"
     "                    SECAO.CHAVE=VALOR: chave do arquivo do projeto (KPX.Make=1,\n"
     "                    Clientes.UpdateOnly=0); Tabela.campo=Coluna relaciona a coluna da\n"
     "                    fonte ao campo, Tabela.campo= desfaz a relação; VALOR - é lido de\n"
     "                    uma linha da entrada padrão\n"
     "  fields TABELA     o que set aceita para a tabela: chaves da seção e campos\n"
     "  fields options    o que set aceita fora das tabelas: campos das opções e chaves\n"
     "  show NOME         destino, tabelas com fonte, relações e regras, resumo da última\n"
     "                    execução e onde ficam os arquivos do projeto\n"
     "  rename NOME NOVO  \"Alterar Nome\"\n"
     "  delete NOME       \"Excluir Projeto\": apaga a base e o arquivo do projeto; o .log e\n"
     "                    a pasta ficam\n"
     "  clear NOME TAB... \"Apagar Dados\": apaga os registros das tabelas da base do projeto\n"
     "  --yes             confirma delete e clear sem perguntar; fora de um terminal ele é\n"
     "                    necessário\n"
     "  NOME é comparado sem distinguir maiúsculas. Um projeto aberto em outro processo\n"
     "  (o assistente ou outro comando) é recusado.\n"},
    {"run", "zirassist run --project NOME --table TABELA [--source ARQUIVO] [--sheet PLANILHA]\n"
            "              [--layout tab|comma|semicolon|pipe|fixed] [--relate auto]\n"
            "              [--update | --overwrite] [--ignore-empty | --no-ignore-empty]\n"
            "              [--barcode-start N] [--decide K=D,...] [--default-decision ignore|cancel]\n"
            "              [--quiet]\n",
     "  --project NOME    o projeto\n"
     "  --table TABELA    a tabela de destino (Clientes, Produtos, ...)\n"
     "  --source ARQUIVO  o arquivo fonte (padrão: o último usado para a tabela)\n"
     "  --sheet PLANILHA  a planilha de uma pasta de trabalho\n"
     "  --layout L        o formato de um arquivo texto: tab, comma, semicolon, pipe, fixed\n"
     "  --relate auto     relaciona as colunas de novo, sem as relações guardadas\n"
     "  --update          apenas atualizar (só nesta execução)\n"
     "  --overwrite       sobrepor todos os dados, excluindo os já existentes no destino\n"
     "  --ignore-empty    ignorar campos vazios exceto chaves primárias\n"
     "  --no-ignore-empty gravar os campos vazios\n"
     "  --barcode-start N código de barras sequencial a partir de N nos produtos sem ele\n"
     "  --decide K=D,...  a decisão D para as exceções do tipo K (tabela abaixo)\n"
     "  --default-decision ignore|cancel\n"
     "                    a decisão das exceções que --decide não cobre (padrão: ignore, 5)\n"
     "  --quiet           só erros e avisos na tela; o .log do projeto é escrito por inteiro\n"
     "  As linhas do log vão para a saída padrão e para o .log do projeto; com a saída de\n"
     "  erros num terminal, uma linha de progresso mostra a fase, os registros feitos, a\n"
     "  taxa e o tempo restante. Sem destino escolhido os dados ficam na base do projeto.\n"},
    {"online", "zirassist online test --project NOME\n",
     "  Entra na base online com o usuário do projeto e, dando certo, atualiza os\n"
     "  contadores; imprime a mensagem.\n"},
    {"update", "zirassist update check\n",
     "  Pergunta ao serviço web pela última versão: sai com 0 quando esta é a atual, 3\n"
     "  quando há uma mais nova.\n"},
    {"help", "zirassist help [COMANDO]\n", ""},
};

// Linear, case-sensitive search for an exact name; gives nullptr when no entry matches.
const CommandText *find(const QString &name)
{
    for (const CommandText &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// "uso: " before the first line, blanks before the others.
QString synopsis(const QStringList &lines)
{
    // The first line gets "uso: " and every later line gets five blanks, the same width, so the
    // lines stay aligned: {"a", "b"} becomes "uso: a\n     b\n". An empty list gives an empty
    // text.
    QString text;
    for (const QString &line : lines)
        text += (text.isEmpty() ? QStringLiteral("uso: ") : QStringLiteral("     ")) + line + QLatin1Char('\n');
    return text;
}

QStringList lines(const char *text)
{
    // SkipEmptyParts drops the empty piece after the trailing newline, so "x\ny\n" gives two
    // lines, not three.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What each kind means, in the words of its question.
struct KindText {
    int kind;
    const char *meaning;
};
// The help lists the kinds in this order. Entries 6 and 7 are literal numbers, and groupTitle
// supplies their titles itself instead of asking DecisionFor.
const KindText kKinds[] = {
    {Kind::TooLong, "valor da fonte maior que o campo destino"},
    {Kind::CodeIsBarcode, "código já cadastrado como código de barras de outro produto"},
    {Kind::BarcodeIsCode, "código de barras já cadastrado como código de outro produto"},
    {Kind::Duplicate, "o registro fonte já existe no destino"},
    {Kind::InvalidTaxpayer, "CPF/CNPJ inválido"},
    {6, "código já pertence a outro registro do destino"},
    {7, "registro fonte com número de campos diferente do cabeçalho"},
    {Kind::AutoIncrement, "campo destino autoincremental"},
    {Kind::Required, "campo destino requerido e vazio"},
    {Kind::ChangedKeyStaged, "chave alterada já existe na tabela validada"},
    {Kind::PostRefused, "gravação recusada pelas regras ou pela base"},
};

// The group titles of the kinds the decision texts do not name.
QString groupTitle(int kind)
{
    // The titles of 6 and 7 are fixed here; every other kind takes the group title of a request
    // built with empty texts.
    if (kind == 6)
        return QStringLiteral("Duplicidade");
    if (kind == 7)
        return QStringLiteral("Exceção");
    return DecisionFor(kind, QString(), QString(), QString()).groupTitle;
}

} // namespace

// Command names in table order, "help" included.
QStringList HelpCommands()
{
    QStringList names;
    for (const CommandText &c : kCommands)
        names << QString::fromLatin1(c.name);
    return names;
}

// For each kind, the request built with empty texts supplies the caption of the Change answer, and
// AllowedDecisions supplies which answers the kind takes and in what order.
QString DecisionKindsHelp()
{
    QString text = QStringLiteral("Tipos de exceção (--decide TIPO=DECISÃO):\n");
    for (const KindText &k : kKinds) {
        const DecisionRequest request = DecisionFor(k.kind, QString(), QString(), QString());
        QStringList answers;
        for (int d : AllowedDecisions(k.kind)) {
            // Change prints as 1 with the kind's own caption, or "Substituir" when the caption is
            // empty. Cancel prints as 2 and Ignore as 5; any other allowed decision is left out of
            // the list.
            if (d == Decide::Change)
                answers << QStringLiteral("1 %1").arg(request.changeCaption.isEmpty() ? QStringLiteral("Substituir")
                                                                                      : request.changeCaption);
            else if (d == Decide::Cancel)
                answers << QStringLiteral("2 Cancelar");
            else if (d == Decide::Ignore)
                answers << QStringLiteral("5 Ignorar");
        }
        // The kind number is padded to width 2, so kind 6 prints as " 6" and the two-digit kinds
        // line up with it.
        text += QStringLiteral("  %1  %2: %3\n      decisões: %4\n")
                    .arg(k.kind, 2)
                    .arg(groupTitle(k.kind), QString::fromUtf8(k.meaning), answers.join(QStringLiteral(", ")));
    }
    // The closing paragraph uses the same numbers as the per-kind lines, so the table and the
    // --default-decision values agree.
    text += QStringLiteral("Decisões: 1 aplica a mudança do tipo (Truncar, Substituir, Limpar); 2 Cancelar abandona\n"
                           "o registro e para a execução; 5 Ignorar abandona o registro e segue. 4 (Editar) só\n"
                           "no assistente. Sem --decide para o tipo vale --default-decision: ignore (5), o\n"
                           "padrão, ou cancel (2).\n");
    return text;
}

QString ExitStatusHelp()
{
    return QStringLiteral(
        "Estado de saída (todos os comandos):\n"
        "  0  feito: o comando fez tudo o que pediu; um run validou até o fim e concluiu a\n"
        "     entrega escolhida, ou, sem destino escolhido, deixou os dados na base do projeto\n"
        "  1  erro: nada ou só parte foi feito (projeto ou arquivo não encontrado, projeto aberto\n"
        "     em outro processo, arquivo só com cabeçalho, extensão não identificada, login\n"
        "     recusado, registros recusados pelo destino, execução cancelada, esquema diferente\n"
        "     do programa, falha de entrega ou de escrita)\n"
        "  2  uso incorreto: comando ou opção desconhecidos, argumento faltando ou inválido\n"
        "  3  update check: há uma versão mais nova publicada\n");
}

// Given a name, the result is that command's synopsis only, or an empty text for an unknown name.
// Without a name, the program's own flags come first, then every command's lines, all gathered
// into one block under a single "uso: ".
QString CommandUsage(const QString &command)
{
    if (!command.isEmpty()) {
        const CommandText *c = find(command);
        return c ? synopsis(lines(c->synopsis)) : QString();
    }
    QStringList all{QStringLiteral("zirassist [--version | --help]")};
    for (const CommandText &c : kCommands)
        all << lines(c.synopsis);
    return synopsis(all);
}

// With no command, the result is the full usage, a hint about per-command help, and the
// exit-status text. An unknown command gives an empty text. Otherwise the parts follow one another
// with a blank line between them, because each part already ends in a newline before the extra one
// is added.
QString CommandHelp(const QString &command)
{
    if (command.isEmpty()) {
        return CommandUsage(QString())
            + QStringLiteral("\nSem argumentos abre o assistente (requer uma tela gráfica).\n"
                             "\"zirassist help COMANDO\" ou \"zirassist COMANDO --help\" mostra todas as\n"
                             "opções de um comando.\n\n")
            + ExitStatusHelp();
    }
    const CommandText *c = find(command);
    if (!c)
        return QString();
    QString text = CommandUsage(command);
    if (*c->options)
        text += QLatin1Char('\n') + QString::fromUtf8(c->options);
    if (command == QLatin1String("run"))
        text += QLatin1Char('\n') + DecisionKindsHelp();
    return text + QLatin1Char('\n') + ExitStatusHelp();
}

// Any reason is printed first. The usage text already ends with its own newline, so it is written
// as it is. For an unknown name the usage is empty, but the pointer to its help is still printed.
// The result is always 2, the exit status for wrong usage.
int UsageError(const QString &command, const QString &why)
{
    if (!why.isEmpty())
        PrintLine(stderr, why);
    std::fputs(CommandUsage(command).toUtf8().constData(), stderr);
    if (!command.isEmpty())
        PrintLine(stderr, QStringLiteral("Veja \"zirassist help %1\".").arg(command));
    return 2;
}

// Either flag counts in any position of the arguments, matched exactly.
bool AsksHelp(const QStringList &args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// One trailing newline is cut from the UTF-8 bytes before PrintLine writes the text. The result is
// 0 when the write succeeds and 1 when PrintLine reports failure; an empty text for an unknown
// command is still passed on.
int PrintHelp(const QString &command)
{
    const QString text = CommandHelp(command);
    QByteArray bytes = text.toUtf8();
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return PrintLine(stdout, QString::fromUtf8(bytes)) ? 0 : 1;
}

} // namespace zira
