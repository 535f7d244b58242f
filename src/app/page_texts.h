// The wizard's fixed texts: page names and titles, the explanations set when
// the window is made, the environment notice by the providers found, and the
// Fields page's explanation by source kind.
#pragma once
#include <QString>

namespace zira {
struct Providers;

inline constexpr int kPageCount = 12;
enum Page {
    PageDefault, PageInitialization, PageFormat, PageTarget, PageSource, PageFields,
    PageMode, PageRelation, PageConfirmation, PageValidation, PageConclusion, PageBrowse
};

// "Default", "Initialization", ... by index.
QString PageName(int page);
// The large title at the top of the page.
QString PageTitle(int page);
// The explanation label's text at window creation (before any notice).
QString PageText(int page);

inline const QString kApplicationTitle = QStringLiteral("ZIR - Assistente de Importação");

// A text as a label shows it: "\r\n" and a lone "\r" become line breaks.
QString LabelText(QString text);

// The notice appended to the Default page (sourcePage false) or the Source
// page (true) at the first activation, without its leading blank line; empty
// when the page gets none. `osMajor` matters only for the installation
// advice of a machine with Jet 4.0 alone.
QString EnvironmentNotice(const Providers &providers, bool sourcePage, int osMajor = 6);
// Whether Forward starts enabled: at least one of the three providers.
bool HasAnyProvider(const Providers &providers);

// The Fields page's explanation: the sentence of the source kind, the edit
// sentence, and the notice on unsupported updates, one per line.
enum class SourceKind { FixedText, DelimitedText, DBase, Excel };
QString FieldsPageText(SourceKind kind, bool readWrite);
} // namespace zira
