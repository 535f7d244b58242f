// The exceptions a run asks about and the decisions that answer them: the
// kinds with their titles, messages and allowed answers, the remembered
// answers of one run, and the interfaces through which a person (the
// wizard's dialog) or a policy (the command line) answers.
#pragma once

#include <QMap>
#include <QString>

namespace zira {

class MemoryTable;

// Decision codes.
namespace Decide {
inline constexpr int None = 0, Change = 1, Cancel = 2, Edit = 4, Ignore = 5, FilledZero = 10;
}

// Exception kinds raised by the run.
namespace Kind {
inline constexpr int TooLong = 1, CodeIsBarcode = 2, BarcodeIsCode = 3, Duplicate = 4, InvalidTaxpayer = 5,
                     AutoIncrement = 11, Required = 12, ChangedKeyStaged = 40, PostRefused = 99;
// A source record with more or fewer fields than the header.
inline constexpr int Misaligned = 7;
// A code (a unique field other than the match key) that another staged
// record holds: found before the post, answered without touching that record.
inline constexpr int CodeTaken = 6;
}

// What the dialog shows for one exception.
struct DecisionRequest {
    int kind = 0;
    QString groupTitle;    // "Exceção", "Duplicidade", "Validade"
    QString message;
    QString changeCaption; // the change answer ("Substituir", "Truncar", "Limpar"); empty: not offered
    bool changeEnabled = false;
    bool editEnabled = false;
    bool rememberOffered = false; // the answer may be kept for the rest of the run (kinds 1 to 9)
    const MemoryTable *rows = nullptr; // CDTable: the source record, then the stored one
};

// The group title, message and buttons of a kind. `sourceValue` and
// `targetLabel` fill the messages that name them; `message` is the text of
// kinds without their own (a refused post), "." added unless it ends in "."
// or "!".
DecisionRequest DecisionFor(int kind, const QString &sourceValue, const QString &targetLabel, const QString &message);

// The answers a kind allows: 1, 2, 4 and 5 for kinds 1 to 9 (kind 6 without
// 1: it offers no change); 2 and 5 otherwise.
QList<int> AllowedDecisions(int kind);

// A person's answer. `remember` is set when "Aplicar a mesma ação em
// ocorrências semelhantes" was ticked. A code that is not one of the kind's
// answers is taken as Ignorar by the caller.
class DecisionProvider {
public:
    virtual ~DecisionProvider() = default;
    virtual int AskDecision(const DecisionRequest &request, bool *remember) = 0;
    // Whether answers come from a person: the run then commits what it
    // posted before asking, so no typed-in decision is lost.
    virtual bool asksPerson() const { return true; }
    // Whether the request should carry the two rows (a dialog shows them; a
    // policy does not, and the run then spares filling them per question).
    virtual bool wantsRows() const { return true; }
};

// An input box ("Edição de dados fonte"). Returns false when cancelled.
class InputPrompt {
public:
    virtual ~InputPrompt() = default;
    virtual bool prompt(const QString &title, const QString &label, QString *value) = 0;
};

// ErrorApply: at most one remembered answer per kind, never replaced.
class RememberedDecisions {
public:
    void clear() { m_answers.clear(); }
    bool has(int kind) const { return m_answers.contains(kind); }
    int answer(int kind) const { return m_answers.value(kind); }
    void remember(int kind, int decision)
    {
        if (!m_answers.contains(kind))
            m_answers.insert(kind, decision);
    }

private:
    QMap<int, int> m_answers;
};

} // namespace zira
