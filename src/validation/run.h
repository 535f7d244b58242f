// The validation run: every record of the source copied through the
// confirmed relations into the staging table of the target, each value
// checked, every exception decided and logged, then the delivery of the
// chosen destination. One engine for the wizard and the command line.
#pragma once

#include "validation/decisions.h"
#include "validation/progress.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace zira {

class Database;
class Dataset;
class MessageSink;
class StagingTable;
class TDados;

struct RunInputs {
    QString TargetTable;    // "Clientes"
    QString tableCaption;   // the chosen table's caption on the target page
    QString SourceFileName; // shown in log lines
    bool UpdateOnly = true;  // update mode: records are matched and changed; false: the table is overwritten
    bool IgnoreEmpty = true; // an empty source value leaves the field as it is (keys excepted)
    bool CodbarAuto = false; // products without a bar code get the next sequential one
    QString CodbarStart;     // the first automatic bar code of this run
    // The confirmed relations: the source column and the target field's
    // display name, in the order the confirmation lists them.
    QList<QPair<QString, QString>> confirmation;
    QString relationTitle; // title of the relation list's target column ("Destino: Clientes")
    QString relationText;  // the relation rows as one delimited text, for the first log line
    bool autoBackup = false;
    // Where abandoned records go (<table>_rejeitados_<timestamp>.csv); none when empty.
    QString rejectedFile;
};

// What a delivery left: its phase (19, 99, or its own when it failed) and the
// number of records it sent.
struct DeliveryResult {
    int phase = Phase::Undelivered;
    int doneCount = 0;
    int refused = 0;          // records the destination refused
    QString refusedFile = {}; // where they were written, when they were
    bool mailAsked = false;   // the archive was to go by e-mail
    bool mailSent = false;
};

// What a run did, counted as it went: the staged records by what became of
// them, and the delivery's outcome.
struct RunCounts {
    int added = 0;          // new in staging
    int changed = 0;        // stored before, changed by this run
    int unchanged = 0;      // stored before, found as they were
    int rejected = 0;       // abandoned into the rejected file
    QString rejectedFile;
    bool deliveryRan = false;
    int written = 0;        // records the delivery sent or wrote
    int refused = 0;        // records the destination refused
    QString refusedFile;
    bool mailAsked = false;
    bool mailSent = false;
};

// One line of the counts as the conclusion page and the command line show
// it ("Novos: 3"), with the file its records went to, if any.
struct CountLine {
    QString text;
    QString file;
};
QList<CountLine> RunCountLines(const RunCounts &counts);

// What a delivery gets from the run: the staged records, the counts and
// the run's own choices.
struct DeliveryContext {
    StagingTable &target;    // TargetDataset, open
    int doneCount = 0;       // records posted by the validation
    qint64 elapsedMs = 0;    // since the record loop started
    QStringList matchKeys;   // MatchKeys: the related key fields
    bool updateOnly = true;  // update mode (false: the run overwrote the table)
};

struct RunServices {
    ProgressSink *progress = nullptr;      // required
    DecisionProvider *decisions = nullptr; // required
    InputPrompt *input = nullptr;          // none: every prompt counts as cancelled
    MessageSink *messages = nullptr;
    // The backups taken before the first record when autoBackup is set.
    std::function<void()> backup;
    // The delivery of the chosen destination; none: nothing is delivered.
    std::function<DeliveryResult(const DeliveryContext &context)> deliver;
};

struct RunResult {
    int RunPhase = Phase::Validating;
    int DoneCount = 0;          // records posted (or sent, after a delivery)
    bool cancelled = false;
    bool loopEnded = false;     // the record loop ran (to its end or to a cancel)
    // The validation began: the source held records, the target opened and a
    // match key was related. A run that stopped before it changed nothing.
    bool validationStarted = false;
    // The chosen destination received the records; true when no delivery was
    // given (the records stay in staging).
    bool delivered = false;
    QString NextBarcode;        // the next automatic bar code, to be stored
    int rejected = 0;           // records abandoned into the rejected file
    QString rejectedFile;       // its path when it was written whole; empty when it could not be
    bool rejectedLost = false;  // the rejected records could not be written (the failure is logged)
    QString summary;            // the conclusion text: what the run did
    RunCounts counts;
};

// Where a run's abandoned records go: <table>_rejeitados_<yyyyMMddHHmmss>.csv
// in the project folder, which is made when missing; a name in use gets a
// number (<...>_2.csv). The run passes by a name taken meanwhile in the same way.
QString RejectedFilePath(const QString &projectFolder, const QString &table,
                         const QDateTime &now = QDateTime::currentDateTime());

// Runs the validation of `source` into the staging table of
// inputs.TargetTable through `dados`. Staging writes are committed about
// once a second and before a person is asked; a killed run keeps everything
// committed. An overwrite run writes into a copy of the table that takes its
// place when the loop ends or is cancelled: killed, it leaves the table as it was. Never throws: errors are logged and end the run.
RunResult RunValidation(TDados &dados, Dataset &source, const RunInputs &inputs, RunServices &services);

// The fields that may match a source record with a staged one in `table`
// (Clientes: by the project's option, the code or the CPF/CNPJ; Produtos:
// the code, else the bar code). A run in update mode needs one related.
QStringList MatchKeyCandidates(TDados &dados, const QString &table);

// Brings opc_MaiorCodCliente and opc_Pedido of the staging options up to the
// greatest customer code and order number of the staging database. Never
// reports an error.
void AtualizarCtrlUltimos(TDados &dados);
// What both variants do with the answers: opc_MaiorCodCliente takes the
// digits of `maxCode` when the stored text is smaller (texts compare by their
// characters, so "9" stays above "10"), opc_Pedido takes `maxOrder` when it
// is greater. An invalid QVariant is "no answer". Never reports an error.
void RaiseStagingCounters(TDados &dados, const std::function<QVariant()> &maxCode,
                          const std::function<QVariant()> &maxOrder);
// The same from a destination database (the connection test of the
// destination page): its customers and orders raise the staging counters.
void AtualizarCtrlUltimos(TDados &dados, Database &destination);
// The two answers read from a destination on the thread its connection
// belongs to (the wizard tests connections on a worker thread); a failing
// query is "no answer". Never throws.
struct DestinationCounters {
    QVariant maxCode, maxOrder;
};
DestinationCounters ReadDestinationCounters(Database &destination);

} // namespace zira
