/*
 * Keeps the wizard's fixed Portuguese texts in one table indexed by page number and builds the
 * texts that depend on the machine and on the source. Every lookup by page goes through a bounds
 * check, so an index outside 0 to kPageCount-1 yields an empty string. The environment notice is
 * picked by the first provider found in a fixed order, and the Source page gets a different
 * spelling of the version list and nothing at all when no provider exists. The Fields text is
 * assembled from sentences joined by "\r\n", which LabelText turns into line breaks for display.
 */
#include "app/page_texts.h"

#include "db/providers.h"

namespace zira {

namespace {
// Entries hold UTF-8 byte literals that are converted with QString::fromUtf8 on each lookup, so
// the accented characters depend on the source being encoded as UTF-8.
struct PageInfo {
    const char *name;
    const char *title;
    const char *text;
};
// Index order is the page order.
const PageInfo kPages[kPageCount] = {
    {"Default", "Assistente de importação de dados do ZIR",
     "Este utilitário permite que você importe dados de um arquivo texto, tabela dBase ou planilha Excel® para "
     "serem enviados ao banco de dados do ZIR da Morvane Software com segurança e integridade."},
    {"Initialization", "Início do projeto", "Selecione um projeto já existente ou inclua um novo."},
    {"Format", "Definindo o formato de destino", "Selecione e configure a forma de destinação dos dados."},
    {"Target", "Escolhendo o destino dos dados", "Selecione a tabela que receberá os dados válidos."},
    {"Source", "Definindo a origem dos dados", "Informe o arquivo fonte de dados para validação."},
    {"Fields", "Configurando formatos de dados", ""},
    {"Mode", "Definindo o modo de validação", "Especifique as regras abaixo e clique Avançar."},
    {"Relation", "Relacionando colunas de dados",
     "Selecione um campo origem, um campo destino e tecle Enter ou segure, arraste e solte um sobre o outro para "
     "relacioná-los. Na lista de relacionamento, tecle Delete para excluir ou clique Reiniciar."},
    {"Confirmation", "Conferência e confirmação",
     "Confira os relacionamentos com atenção e clique Avançar para executar a validação."},
    {"Validation", "Validação dos dados",
     "O processo de validação pode demorar conforme o tamanho do arquivo fonte e sua quantidade de dados. \r\n"
     "Durante o processo pode ser necessária interação do usuário."},
    {"Conclusion", "Validação concluída", ""},
    {"Browse", "Tabelas validadas", "Selecione a tabela que deseja analisar."},
};

// Bounds check shared by the three lookups: for example, info(12) and info(-1) both give nullptr,
// which the callers turn into an empty QString.
const PageInfo *info(int page)
{
    return page >= 0 && page < kPageCount ? &kPages[page] : nullptr;
}

// Ends with "e " so that the version list appended by EnvironmentNotice completes the sentence.
const QString kNoticeHead = QStringLiteral("Com base nos componentes instalados neste computador "
                                           "é possível importar dados de arquivos "
                                           "texto padrão ou delimitado, dBase IV e ");
const QString kInstallAdvice = QStringLiteral("Instale os componentes de conectividade do "
                                              "Microsoft® Office 2007/2010 "
                                              "para melhor desempenho e segurança.");
} // namespace

QString PageName(int page)
{
    const PageInfo *p = info(page);
    return p ? QString::fromUtf8(p->name) : QString();
}

QString PageTitle(int page)
{
    const PageInfo *p = info(page);
    return p ? QString::fromUtf8(p->title) : QString();
}

QString PageText(int page)
{
    const PageInfo *p = info(page);
    return p ? QString::fromUtf8(p->text) : QString();
}

QString LabelText(QString text)
{
    // "\r\n" is replaced first, so each pair becomes one break rather than two; only then are lone
    // "\r" converted. For example, "a\r\nb\rc" becomes "a\nb\nc". The argument is taken by value,
    // so the caller's string is unchanged.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

bool HasAnyProvider(const Providers &providers)
{
    return providers.HasJet40 || providers.HasAccessOLEDB10 || providers.HasACE12;
}

QString EnvironmentNotice(const Providers &providers, bool sourcePage, int osMajor)
{
    // The providers are checked in the order HasACE12, HasAccessOLEDB10, HasJet40, and the first
    // one present decides the notice, so a machine with all three gets the HasACE12 text.
    // sourcePage picks the comma-separated list rather than the ranged one.
    if (providers.HasACE12)
        return kNoticeHead + (sourcePage ? QStringLiteral("Microsoft® Office Excel 97, 2000, 2002, 2003, 2007 e 2010.")
                                         : QStringLiteral("Microsoft® Office Excel 97, 2000-2007 e 2010."));
    if (providers.HasAccessOLEDB10)
        return kNoticeHead + (sourcePage ? QStringLiteral("Microsoft® Office Excel 97, 2000, 2002, 2003 e 2007.")
                                         : QStringLiteral("Microsoft® Office Excel 97, 2000-2003 e 2007."));
    if (providers.HasJet40) {
        QString notice = kNoticeHead + (sourcePage ? QStringLiteral("Microsoft® Office Excel 97, 2000, 2002 e 2003.")
                                                   : QStringLiteral("Microsoft® Office Excel 97 e 2000-2003."));
        // The installation advice is added only above major version 5; with the header's default
        // of 6 it is always added, while osMajor 5 leaves it out.
        if (osMajor > 5)
            notice += QStringLiteral("\r\n\r\n") + kInstallAdvice;
        return notice;
    }
    // With no provider, the Source page gets nothing and the Default page gets the requirements
    // sentence instead.
    if (sourcePage)
        return {};
    return QStringLiteral("Este computador precisa ter os componentes de dados "
                          "Microsoft® Jet 4.0 e os componentes de conectividade do "
                          "Microsoft® Office 2007 ou Microsoft® Office Access e Excel 2010 "
                          "para poder importar dados do Microsoft® Excel.");
}

QString FieldsPageText(SourceKind kind, bool readWrite)
{
    QString text;
    switch (kind) {
    case SourceKind::FixedText:
        text = QStringLiteral("Ajuste a estrutura do arquivo fonte texto de largura fixa de forma adequada.");
        break;
    case SourceKind::DelimitedText:
        text = QStringLiteral("A estrutura do arquivo fonte não pode ser alterada no formato texto delimitado.");
        break;
    case SourceKind::DBase:
        text = QStringLiteral("A estrutura do arquivo fonte não pode ser alterada no formato tabela dBase.");
        break;
    case SourceKind::Excel:
        text = QStringLiteral("A estrutura do arquivo fonte não pode ser alterada no formato planilha Excel.");
        break;
    }
    // Fixed-width text mentions editing the structure, and also the data cells when readWrite is
    // set; other kinds mention data cells only when readWrite is set.
    if (kind == SourceKind::FixedText)
        text += readWrite ? QStringLiteral("\r\nUm duplo clique na célula de dados ou estrutura permite sua edição.")
                          : QStringLiteral("\r\nUm duplo clique na estrutura permite sua edição.");
    else if (readWrite)
        text += QStringLiteral("\r\nUm duplo clique na célula de dados permite sua edição.");
    // For every kind, a read-only source adds the unsupported-update line. For example, DBase with
    // readWrite false gives the kind sentence followed by this line, two lines in all.
    if (!readWrite)
        text += QStringLiteral("\r\nA atualização de dados não é suportada neste formato de acesso.");
    return text;
}

} // namespace zira
