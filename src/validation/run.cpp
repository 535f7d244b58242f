#include "validation/run.h"

#include "common/codepage.h"
#include "common/cpf_cnpj.h"
#include "common/delimited.h"
#include "common/message.h"
#include "common/text.h"
#include "dataset/dataset.h"
#include "dataset/value_convert.h"
#include "db/sqlite_statement.h"
#include "sources/source_dataset.h"
#include "validation/periodic_commit.h"
#include "validation/shadow_table.h"
#include "zir/tdados.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace zira {

namespace {

struct Pair {
    int target = -1; // field of the target dataset
    int source = -1; // column of the source
    int keyPos = -1; // position of the target among the match keys; -1 when none
    // A number field fed by text: the decimal mark of the source column.
    DecimalMark mark = DecimalMark::Unknown;
    // The source's reader types the column as a number and has read it by
    // its own mark: a text left in it is one that mark could not read.
    bool readByItsReader = false;
};

// Characters of a source value as a user counts them: code points of the
// slot's UTF-8 text, else of the value's text.
qsizetype TextLength(const ValueSlot &slot, const QVariant &value)
{
    if (slot.kind != SlotKind::Text)
        return CodePointCount(value.toString());
    return CodePointCountUtf8(slot.text.constData(), slot.text.size());
}

// `path` with a number before its suffix: "a.csv", "a_2.csv", "a_3.csv"...
QString NumberedName(const QString &path, int n)
{
    if (n <= 1)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString stem = path;
    if (!suffix.isEmpty())
        stem.chop(suffix.size() + 1);
    return suffix.isEmpty() ? QStringLiteral("%1_%2").arg(stem).arg(n)
                            : QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(suffix);
}

// Gives the finished `temp` the name `path`, or the first free numbered one,
// never replacing a file: two runs of the same second keep both files.
// Returns the name taken; throws DataError naming `path` on failure.
QString PublishWithoutReplacing(const QString &temp, const QString &path)
{
    const QByteArray from = QFile::encodeName(temp);
    for (int n = 1; n < 10000; ++n) {
        const QString name = NumberedName(path, n);
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // A file system without the flag: a hard link is as safe.
        if (errno != EINVAL && errno != ENOSYS)
            break;
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    throw DataError(QStringLiteral("Não foi possível gravar os registros rejeitados em %1: %2")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err))));
}

// The abandoned records, written as the customer's columns plus the reason.
// The lines go to a temporary file of the same folder, which takes its name
// only when every byte of it is on disk: a file under a rejected-records name
// is always whole. A file that cannot be written is reported once and given up.
class RejectedFile {
public:
    RejectedFile(const QString &path, const Dataset &source) : m_path(path), m_source(source) {}
    ~RejectedFile() { discard(); }
    RejectedFile(const RejectedFile &) = delete;
    RejectedFile &operator=(const RejectedFile &) = delete;

    // Throws DataError, naming the file and the system's reason, on the
    // first failure; the records after it are only counted.
    void write(const QString &reason)
    {
        if (m_path.isEmpty())
            return;
        ++m_count;
        if (m_failed)
            return;
        if (m_fd < 0) {
            open();
            QStringList header;
            for (const FieldDef &f : m_source.fields())
                header << f.name;
            header << QStringLiteral("Motivo");
            line(header);
        }
        QStringList cells;
        for (int i = 0, n = int(m_source.fields().size()); i < n; ++i)
            cells << m_source.value(i).toString();
        cells << reason;
        line(cells);
    }
    int count() const { return m_count; }
    // Some rejected records could not be written.
    bool failed() const { return m_failed; }

    // Ends the file: its final name, or empty when nothing was rejected or
    // the file could not be written (`error` then says why, unless it was
    // reported by write already).
    QString finish(QString *error)
    {
        if (m_fd < 0 || m_failed) {
            discard();
            return QString();
        }
        try {
            drain();
            if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
                fail(errno);
            const int fd = std::exchange(m_fd, -1);
            if (::close(fd) != 0)
                fail(errno);
            const QString name = PublishWithoutReplacing(m_temp, m_path);
            m_temp.clear();
            return name;
        } catch (const std::exception &e) {
            *error = ErrorMessage(e);
            m_failed = true;
            discard();
            return QString();
        }
    }

private:
    void open()
    {
        QByteArray name = QFile::encodeName(m_path) + ".XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0)
            fail(errno);
        m_temp = QFile::decodeName(name);
        // mkostemp makes the file private; the finished file is made as any other.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }

    void line(const QStringList &cells)
    {
        m_line.clear();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                m_line += QLatin1Char(';');
            AppendDelimitedField(m_line, cells[i], QLatin1Char(';'), QuoteWhen::Needed);
        }
        m_buffer += EncodeCp1252Lossy(m_line);
        m_buffer += "\r\n";
        if (m_buffer.size() >= (64 << 10))
            drain();
    }

    void drain()
    {
        const char *p = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            p += n;
            left -= n;
        }
        m_buffer.clear();
    }

    [[noreturn]] void fail(int err)
    {
        m_failed = true;
        discard();
        throw DataError(QStringLiteral("Não foi possível gravar os registros rejeitados em %1: %2")
                            .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(err))));
    }

    // The temporary file goes, whatever it holds.
    void discard()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        if (!m_temp.isEmpty())
            ::unlink(QFile::encodeName(std::exchange(m_temp, QString())).constData());
        m_buffer.clear();
    }

    QString m_path;
    const Dataset &m_source;
    QString m_temp;     // the temporary file while it is written
    int m_fd = -1;      // its descriptor
    QByteArray m_buffer; // encoded lines not yet written
    QString m_line;     // the line being written, its buffer kept from record to record
    int m_count = 0;
    bool m_failed = false;
};

class Run {
public:
    Run(TDados &dados, Dataset &source, const RunInputs &in, RunServices &services)
        : m_dados(dados), m_source(source), m_in(in), m_svc(services), m_commit(dados.ConexaoBD()),
          m_rejected(in.rejectedFile, source), m_sourceFile(dynamic_cast<SourceDataset *>(&source))
    {
    }

    RunResult run();

private:
    void log(const QString &text) { LogLine(*m_svc.progress, text); }
    bool prepareTarget();
    void chooseMatchKeys();
    void decideDecimalMarks();
    void recordLoop();
    void swapInShadow();
    void processRecord();
    bool misaligned(); // true: the record was asked about and left out
    bool findRecord();         // false: abandoned
    void fieldPass();
    void completeRecord();
    void postRecord();
    void countPosted(bool added);
    int askDecision(int sourceColumn, int targetField, const QString &message, int kind);
    void fillDecisionRows(int kind);
    QString askInput(int targetField, const QString &defaultValue, bool *accepted = nullptr);
    bool assign(int field, const QVariant &value, int sourceColumn); // false: abandoned by its decision
    bool assignText(int field, const ValueSlot &slot, int sourceColumn);
    void checkProductCodes(int field, const QString &text);
    bool keyAlreadyStaged(int field);
    void findCodeFields();
    bool codeTaken(int field);
    bool settleCode(const Pair &p); // false: abandoned by its decision
    void deleteOtherProduct();
    QString sourceText(int column) const;
    QVariant sourceValue(int column) const;
    int sourceOfTarget(int field) const;
    bool isMatchKey(int field) const { return m_matchKeyIndex.contains(field); }
    bool editing() const
    {
        return m_target->state() == DatasetState::Edit || m_target->state() == DatasetState::Insert;
    }
    bool inserting() const { return m_target->state() == DatasetState::Insert; }

    TDados &m_dados;
    Dataset &m_source;
    const RunInputs &m_in;
    RunServices &m_svc;
    PeriodicCommit m_commit;
    ShadowTable m_shadow; // the table an overwrite run writes until its loop ends
    RejectedFile m_rejected;
    SourceDataset *m_sourceFile; // a file whose records may not match its header
    RunResult m_result;

    StagingTable *m_target = nullptr;
    std::optional<qint64> m_cacheSize; // the connection's own, while the run's is set
    MemoryTable m_cdTable{QStringLiteral("CDTable")};
    QList<Pair> m_relations;
    QStringList m_matchKeys;
    QList<int> m_matchKeyIndex;
    QString m_keyCaption;
    QVariantList m_keyValues;
    QSet<QString> m_addedKeys; // keys of the records this run added: posted again, they stay new
    QList<bool> m_keyEdited;
    RememberedDecisions m_remembered;
    bool m_cancelRequested = false;
    int m_errorCode = 0;
    int m_decision = 0;
    QString m_lastDecisionLine;
    QVariantMap m_stagedRow; // the conflicting staged record (StagingQuery's row)
    bool m_clientes = false, m_produtos = false;
    int m_regFederal = -1, m_codBarras = -1, m_proCodigo = -1;
    bool m_checarInscricao = false;
    QElapsedTimer m_clock;
    SqliteStatement m_byBarcode, m_byCode;
    // Unique fields other than the match keys, each with its search for
    // another staged record holding the value (the second excludes the record
    // being changed by its keys).
    struct CodeField {
        int field = -1;
        SqliteStatement any, other;
    };
    std::vector<CodeField> m_codeFields;
};

QString Run::sourceText(int column) const
{
    return column < 0 ? QString() : m_source.value(column).toString();
}

QVariant Run::sourceValue(int column) const
{
    return column < 0 ? QVariant() : m_source.value(column);
}

int Run::sourceOfTarget(int field) const
{
    for (const Pair &p : m_relations) {
        if (p.target == field)
            return p.source;
    }
    return -1;
}

int Run::askDecision(int sourceColumn, int targetField, const QString &message, int kind)
{
    const QString label = targetField >= 0 ? m_target->fields()[targetField].displayLabel() : QString();
    const DecisionRequest base = DecisionFor(kind, sourceText(sourceColumn), label, message);
    m_lastDecisionLine = QStringLiteral("%1 (reg#%2@%3>%4): %5")
                             .arg(base.groupTitle)
                             .arg(m_source.recNo())
                             .arg(m_in.SourceFileName, m_in.TargetTable, base.message);
    log(m_lastDecisionLine);

    if (m_remembered.has(kind))
        return m_remembered.answer(kind);
    if (m_svc.decisions->wantsRows())
        fillDecisionRows(kind);
    if (m_svc.decisions->asksPerson())
        m_commit.now(); // a typed-in decision must not be lost with the records before it
    DecisionRequest request = base;
    request.rows = &m_cdTable;
    bool remember = false;
    int decision = m_svc.decisions->AskDecision(request, &remember);
    if (!AllowedDecisions(kind).contains(decision))
        decision = Decide::Ignore;
    if (remember && request.rememberOffered)
        m_remembered.remember(kind, decision);
    return decision;
}

// The two rows of the dialog: the source record, then the stored one.
void Run::fillDecisionRows(int kind)
{
    while (m_cdTable.recordCount() > 0) {
        m_cdTable.first();
        m_cdTable.remove();
    }
    const auto fill = [&](const std::function<QVariant(const QString &)> &valueOf) {
        m_cdTable.insert();
        for (const FieldDef &f : m_cdTable.fields()) {
            const QVariant v = valueOf(f.name);
            if (v.isNull())
                continue;
            try {
                m_cdTable.setValue(f.name, v);
            } catch (const std::exception &) {
                m_cdTable.setRawValue(f.name, v);
            }
        }
        m_cdTable.post();
    };
    fill([&](const QString &name) {
        const int t = m_target->fieldIndex(name);
        return t >= 0 ? sourceValue(sourceOfTarget(t)) : QVariant();
    });
    if ((kind == Kind::CodeIsBarcode || kind == Kind::BarcodeIsCode || kind == Kind::ChangedKeyStaged
         || kind == Kind::CodeTaken)
        && !m_stagedRow.isEmpty())
        fill([&](const QString &name) { return m_stagedRow.value(name.toLower()); });
    else if (kind == Kind::Duplicate && m_target->hasRecord())
        fill([&](const QString &name) { return m_target->value(name); });
}

QString Run::askInput(int targetField, const QString &defaultValue, bool *accepted)
{
    QString value = defaultValue;
    const bool ok = m_svc.input && m_svc.input->prompt(QStringLiteral("Edição de dados fonte"),
                                                       m_target->fields()[targetField].displayLabel(), &value);
    if (accepted)
        *accepted = ok;
    return ok ? value : defaultValue;
}

// Assigns a value; a value the field cannot take becomes a refused post
// (kind 99) with the conversion's message. Returns false when that decision
// abandons the record.
bool Run::assign(int field, const QVariant &value, int sourceColumn)
{
    try {
        m_target->setValue(field, value);
        return true;
    } catch (const ConversionError &e) {
        m_errorCode = Kind::PostRefused;
        m_decision = askDecision(sourceColumn, field, e.message(), Kind::PostRefused);
    } catch (const DataError &e) {
        m_errorCode = Kind::PostRefused;
        m_decision = askDecision(sourceColumn, field, e.message(), Kind::PostRefused);
    }
    return false;
}

// Assigns a source text by its UTF-8 bytes, as assign() does with a value.
bool Run::assignText(int field, const ValueSlot &slot, int sourceColumn)
{
    try {
        if (m_target->setTextUtf8(field, slot.text.constData(), slot.text.size()))
            return true;
    } catch (const ConversionError &e) {
        m_errorCode = Kind::PostRefused;
        m_decision = askDecision(sourceColumn, field, e.message(), Kind::PostRefused);
        return false;
    } catch (const DataError &e) {
        m_errorCode = Kind::PostRefused;
        m_decision = askDecision(sourceColumn, field, e.message(), Kind::PostRefused);
        return false;
    }
    return assign(field, sourceValue(sourceColumn), sourceColumn);
}

void Run::checkProductCodes(int field, const QString &text)
{
    if (text.isEmpty() || (field != m_proCodigo && field != m_codBarras))
        return;
    SqliteStatement &q = field == m_proCodigo ? m_byBarcode : m_byCode;
    q.reset();
    q.bindText(1, text);
    m_stagedRow.clear();
    if (q.step()) {
        for (int c = 0, n = q.columnCount(); c < n; ++c)
            m_stagedRow.insert(q.columnName(c).toLower(),
                               q.isNull(c) ? QVariant() : QVariant(q.text(c)));
        m_errorCode = field == m_proCodigo ? Kind::CodeIsBarcode : Kind::BarcodeIsCode;
    }
    q.reset();
}

void BindValue(SqliteStatement &q, int pos, const QVariant &v)
{
    if (v.isNull())
        q.bindNull(pos);
    else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
        q.bindInt64(pos, v.toLongLong());
    else if (v.typeId() == QMetaType::Double)
        q.bindDouble(pos, v.toDouble());
    else
        q.bindText(pos, v.toString());
}

// The single-column unique indexes of the target (its primary key too),
// match keys left out: a value there that another staged record holds would
// only fail the post.
void Run::findCodeFields()
{
    m_codeFields.clear();
    if (m_dados.ConexaoBD().engine() != Engine::Embedded)
        return;
    const QString table = m_in.TargetTable;
    QStringList columns;
    SqliteStatement list(m_dados.ConexaoBD(), QStringLiteral("PRAGMA index_list(\"%1\")").arg(table));
    QStringList indexes;
    while (list.step()) {
        // seq, name, unique, origin, partial
        if (list.text(2) == u"1" && list.text(4) != u"1")
            indexes << list.text(1);
    }
    for (const QString &index : indexes) {
        SqliteStatement info(m_dados.ConexaoBD(), QStringLiteral("PRAGMA index_info(\"%1\")").arg(index));
        QStringList names;
        while (info.step())
            names << info.text(2);
        if (names.size() == 1 && !columns.contains(names.first(), Qt::CaseInsensitive))
            columns << names.first();
    }
    QStringList exclusion;
    for (const QString &k : m_matchKeys)
        exclusion << k + QStringLiteral(" IS ?");
    for (const QString &c : columns) {
        const int f = m_target->fieldIndex(c);
        if (f < 0 || isMatchKey(f) || sourceOfTarget(f) < 0)
            continue;
        CodeField code;
        code.field = f;
        const QString select = QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, m_target->fields()[f].name);
        code.any = SqliteStatement(m_dados.ConexaoBD(), select + QStringLiteral(" LIMIT 1"));
        if (!exclusion.isEmpty())
            code.other = SqliteStatement(m_dados.ConexaoBD(), select + QStringLiteral(" AND NOT (%1) LIMIT 1")
                                                                           .arg(exclusion.join(QStringLiteral(" AND "))));
        m_codeFields.push_back(std::move(code));
    }
}

// Whether the value of `field` in the record belongs to another staged
// record; that record becomes the second row of the question.
bool Run::codeTaken(int field)
{
    const QVariant value = m_target->value(field);
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return false;
    for (CodeField &code : m_codeFields) {
        if (code.field != field)
            continue;
        const bool changing = !inserting() && code.other.isValid();
        if (!inserting() && !changing)
            return false; // without keys the record is its own only match
        SqliteStatement &q = changing ? code.other : code.any;
        q.reset();
        BindValue(q, 1, ToDatabase(m_target->fields()[field], value));
        if (changing) {
            for (qsizetype k = 0; k < m_matchKeyIndex.size(); ++k)
                BindValue(q, int(k) + 2, ToDatabase(m_target->fields()[m_matchKeyIndex[k]], m_target->value(m_matchKeyIndex[k])));
        }
        m_stagedRow.clear();
        const bool found = q.step();
        if (found) {
            for (int c = 0, n = q.columnCount(); c < n; ++c)
                m_stagedRow.insert(q.columnName(c).toLower(), q.isNull(c) ? QVariant() : QVariant(q.text(c)));
        }
        q.reset();
        return found;
    }
    return false;
}

// A code another staged record holds is asked about: Editar types another
// one (asked again while it is taken too), Ignorar and Cancelar abandon the
// record. The other record is never touched.
bool Run::settleCode(const Pair &p)
{
    while (codeTaken(p.target)) {
        m_errorCode = Kind::CodeTaken;
        m_decision = askDecision(p.source, p.target, {}, Kind::CodeTaken);
        if (m_decision != Decide::Edit)
            return false;
        bool accepted = false;
        const QString typed = askInput(p.target, m_target->value(p.target).toString(), &accepted);
        if (!accepted) {
            m_decision = Decide::Ignore; // nothing typed: the record cannot go in as it is
            return false;
        }
        if (!assign(p.target, typed, p.source))
            return false;
        m_errorCode = 0;
    }
    return true;
}

// Whether the record's key, changed by a decision, is already staged: every
// match key is compared, so a price of another price table is not a clash.
bool Run::keyAlreadyStaged(int field)
{
    QStringList terms;
    QVariantList values;
    const QList<int> keys = m_matchKeyIndex.contains(field) ? m_matchKeyIndex : QList<int>{field};
    for (int k : keys) {
        const QVariant v = m_target->value(k);
        if (v.isNull())
            return false;
        terms << m_target->fields()[k].name + QStringLiteral(" = ?");
        values << v;
    }
    SqliteStatement q(m_dados.ConexaoBD(),
                      QStringLiteral("SELECT * FROM %1 WHERE %2").arg(m_in.TargetTable, terms.join(QStringLiteral(" AND "))));
    for (int i = 0; i < int(values.size()); ++i) {
        const QVariant &v = values[i];
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            q.bindInt64(i + 1, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            q.bindDouble(i + 1, v.toDouble());
        else
            q.bindText(i + 1, v.toString());
    }
    m_stagedRow.clear();
    if (!q.step())
        return false;
    for (int c = 0, n = q.columnCount(); c < n; ++c)
        m_stagedRow.insert(q.columnName(c).toLower(), q.isNull(c) ? QVariant() : QVariant(q.text(c)));
    return true;
}

void Run::deleteOtherProduct()
{
    const QVariant code = m_stagedRow.value(QStringLiteral("pro_codigo"));
    if (code.isNull())
        return;
    m_dados.SQLCmd(QStringLiteral("DELETE FROM Produtos WHERE pro_Codigo = :c"), {{QStringLiteral("c"), code}});
}

bool Run::prepareTarget()
{
    QString title = m_in.relationTitle;
    title.remove(QStringLiteral("Destino: "), Qt::CaseInsensitive);
    log(QStringLiteral("Iniciando validação de %1 registros de \"%2\" para \"%3\": %4.")
            .arg(m_source.recordCount())
            .arg(m_in.SourceFileName, title, m_in.relationText));

    m_target = m_dados.GetTTable(QStringLiteral("Tab") + m_in.TargetTable);
    if (!m_target) {
        log(QStringLiteral("Tabela %1 não encontrada.").arg(m_in.TargetTable));
        return false;
    }
    m_target->close();

    m_cdTable.close();
    m_cdTable.clearFields();
    m_target->open();
    const QList<FieldDef> fields = m_target->fields();
    m_target->close();
    QHash<QString, int> byLabel;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].lookup)
            continue;
        FieldDef f = fields[i];
        f.required = false;
        f.readOnly = false;
        m_cdTable.addField(f);
        if (!byLabel.contains(fields[i].displayLabel()))
            byLabel.insert(fields[i].displayLabel(), int(i));
    }
    m_cdTable.open();
    m_dados.GetFieldsDisplay(m_cdTable, m_in.TargetTable);

    // A run touches index pages all over the table; a 64 MiB page cache keeps
    // them between the commits of about once a second. The archive's ordered
    // walk sorts the whole table, which the engine can spread over the cores.
    if (m_dados.ConexaoBD().engine() == Engine::Embedded) {
        QSqlQuery q = m_dados.ConexaoBD().select(QStringLiteral("PRAGMA cache_size"));
        if (q.next())
            m_cacheSize = q.value(0).toLongLong();
        m_dados.ConexaoBD().exec(QStringLiteral("PRAGMA cache_size = -65536"));
        m_dados.ConexaoBD().exec(
            QStringLiteral("PRAGMA threads = %1").arg(std::clamp(QThread::idealThreadCount(), 1, 4)));
    }
    m_commit.start();
    if (!m_in.UpdateOnly) {
        if (m_in.TargetTable == u"Estados")
            m_dados.SkipDefaultStatesOnNextOpen();
        if (m_dados.ConexaoBD().engine() == Engine::Embedded) {
            // The copy takes the run's page cache; the stored file keeps only
            // what the change log and the options need, so the run holds no
            // more memory than when it wrote the table in place.
            m_dados.ConexaoBD().exec(QStringLiteral("PRAGMA temp.cache_size = -65536"));
            m_dados.ConexaoBD().exec(QStringLiteral("PRAGMA main.cache_size = -8192"));
            m_shadow.create(m_dados.ConexaoBD(), m_in.TargetTable);
        } else {
            m_dados.SQLCmd(QStringLiteral("DELETE FROM %1").arg(m_in.TargetTable));
        }
    }
    m_target->open();

    for (const auto &[sourceColumn, targetLabel] : m_in.confirmation) {
        const auto t = byLabel.constFind(targetLabel);
        const int s = m_source.fieldIndex(sourceColumn);
        if (t == byLabel.cend() || s < 0)
            continue;
        m_relations.append({*t, s});
    }
    chooseMatchKeys();
    for (Pair &p : m_relations)
        p.keyPos = int(m_matchKeyIndex.indexOf(p.target));
    // The run is the table's only writer: its keys are kept in memory, so a
    // key no row has needs no search and a found one no index search.
    m_target->trackKeys(m_matchKeyIndex);
    findCodeFields();
    decideDecimalMarks();
    return true;
}

// One decimal mark per source column that feeds a number field, from the
// whole column, before the first record: "1.500" then means the same in
// every record. A column of only such values is read the Brazilian way.
void Run::decideDecimalMarks()
{
    QList<int> numbers; // indexes into m_relations
    for (int i = 0; i < int(m_relations.size()); ++i) {
        if (!IsNumericType(m_target->fields()[m_relations[i].target].type))
            continue;
        if (IsNumericType(m_source.fields()[m_relations[i].source].type))
            m_relations[i].readByItsReader = true;
        else
            numbers.append(i);
    }
    if (numbers.isEmpty())
        return;
    const QChar symbol = m_source.decimalSymbol();
    if (symbol == u',' || symbol == u'.') {
        for (int i : numbers)
            m_relations[i].mark = symbol == u',' ? DecimalMark::Comma : DecimalMark::Dot;
        return;
    }
    QList<DecimalMarkVote> votes(numbers.size());
    for (m_source.first(); !m_source.eof() && m_source.hasRecord(); m_source.next()) {
        for (qsizetype k = 0; k < numbers.size(); ++k) {
            const ValueSlot &slot = m_source.slot(m_relations[numbers[k]].source);
            if (slot.kind == SlotKind::Text)
                votes[k].add(QString::fromUtf8(slot.text));
        }
    }
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        Pair &p = m_relations[numbers[k]];
        p.mark = votes[k].decided();
        if (votes[k].ambiguousOnly())
            log(QStringLiteral("Coluna \"%1\": valores como \"%2\" lidos com \".\" separando milhares e \",\" decimal.")
                    .arg(m_source.fields()[p.source].name, votes[k].ambiguousExample()));
    }
}

void Run::chooseMatchKeys()
{
    const QString table = m_target->tableName();
    const auto related = [&](const QString &name) {
        const int i = m_target->fieldIndex(name);
        for (const Pair &p : m_relations) {
            if (p.target == i)
                return true;
        }
        return false;
    };
    StagingTable *opcoes = m_dados.GetTTable(QStringLiteral("TabOpcoes"));
    const auto option = [&](const char *name) {
        return opcoes && opcoes->isOpen() && opcoes->hasRecord() && opcoes->value(QString::fromLatin1(name)).toBool();
    };
    if (table == u"Produtos")
        // Either code identifies a product; with neither, the caption names both.
        m_matchKeys = related(QStringLiteral("pro_Codigo"))      ? QStringList{QStringLiteral("pro_Codigo")}
                      : related(QStringLiteral("pro_CodBarras")) ? QStringList{QStringLiteral("pro_CodBarras")}
                                                                 : MatchKeyCandidates(m_dados, table);
    else
        m_matchKeys = MatchKeyCandidates(m_dados, table);

    // The caption names every candidate key, last first; only related keys stay.
    for (qsizetype k = m_matchKeys.size() - 1; k >= 0; --k) {
        if (!m_keyCaption.isEmpty())
            m_keyCaption += QLatin1Char('+');
        const int i = m_target->fieldIndex(m_matchKeys[k]);
        m_keyCaption += i >= 0 ? m_target->fields()[i].displayLabel() : m_matchKeys[k];
        if (!related(m_matchKeys[k]))
            m_matchKeys.removeAt(k);
    }
    for (const QString &k : m_matchKeys)
        m_matchKeyIndex.append(m_target->fieldIndex(k));

    m_clientes = table == u"Clientes";
    m_produtos = table == u"Produtos";
    m_regFederal = m_clientes ? m_target->fieldIndex(QStringLiteral("cli_RegFederal")) : -1;
    m_checarInscricao = option("opc_ChecarInscricao");
    if (m_produtos) {
        m_proCodigo = m_target->fieldIndex(QStringLiteral("pro_Codigo"));
        m_codBarras = m_target->fieldIndex(QStringLiteral("pro_CodBarras"));
        m_byBarcode = SqliteStatement(m_dados.ConexaoBD(), QStringLiteral("SELECT * FROM Produtos WHERE pro_CodBarras = ?"));
        m_byCode = SqliteStatement(m_dados.ConexaoBD(), QStringLiteral("SELECT * FROM Produtos WHERE pro_Codigo = ?"));
    }
}

bool Run::findRecord()
{
    bool promptsAllowed = true;
    for (;;) {
        m_errorCode = 0;
        bool found = false;
        if (!m_matchKeys.isEmpty())
            found = m_target->locate(m_matchKeys, m_keyValues);
        if (m_in.UpdateOnly) {
            if (found)
                m_target->edit();
            else
                m_target->insert();
            return true;
        }
        if (!found) {
            m_target->insert();
            return true;
        }
        m_errorCode = Kind::Duplicate;
        const bool remembered = m_remembered.has(Kind::Duplicate);
        if (!promptsAllowed && remembered) {
            // A cancelled key prompt shows the question again, without the
            // remembered answer, so a remembered "Editar" cannot loop for ever.
            RememberedDecisions saved = m_remembered;
            m_remembered.clear();
            m_decision = askDecision(-1, -1, {}, Kind::Duplicate);
            m_remembered = saved;
        } else {
            m_decision = askDecision(-1, -1, {}, Kind::Duplicate);
        }
        if (m_decision == Decide::Change) {
            m_target->edit();
            m_errorCode = 0;
            return true;
        }
        if (m_decision != Decide::Edit)
            return false;
        bool allAccepted = true;
        for (qsizetype k = 0; k < m_matchKeyIndex.size(); ++k) {
            bool accepted = false;
            const QString answer = askInput(m_matchKeyIndex[k], m_keyValues[k].toString(), &accepted);
            if (!accepted) {
                allAccepted = false;
                break;
            }
            m_keyValues[k] = answer;
            m_keyEdited[k] = true;
        }
        promptsAllowed = allAccepted;
    }
}

void Run::fieldPass()
{
    m_errorCode = 0;
    for (const Pair &p : m_relations) {
        m_decision = 0;
        const FieldDef &t = m_target->fields()[p.target];
        // Text going into a text field passes as its UTF-8 bytes; the value
        // as a QVariant is built only where a check or a decision needs it.
        const ValueSlot &slot = m_source.slot(p.source);
        const bool utf8Text = slot.kind == SlotKind::Text && IsTextType(t.type);
        QVariant value = utf8Text ? QVariant() : sourceValue(p.source);
        const auto ensureValue = [&] {
            if (utf8Text && value.isNull())
                value = sourceValue(p.source);
        };
        const int keyPos = p.keyPos;
        if ((p.mark != DecimalMark::Unknown || p.readByItsReader) && slot.kind == SlotKind::Text) {
            // A text that is no number by its column's mark is asked about,
            // never read another way (the slot's text, not the dataset's
            // value: a typed column would convert it by the general rule).
            const QString text = QString::fromUtf8(slot.text);
            if (!text.trimmed().isEmpty()) {
                value = p.readByItsReader ? QVariant() : NumberFromText(text, p.mark);
                if (!value.isValid()) {
                    m_errorCode = Kind::PostRefused;
                    m_decision = askDecision(p.source, p.target,
                                             QStringLiteral("'%1' não é um valor numérico válido para o campo %2.")
                                                 .arg(text, t.displayLabel()),
                                             Kind::PostRefused);
                    return;
                }
            }
        }
        if (t.type == FieldType::AutoInc) {
            m_errorCode = Kind::AutoIncrement;
        } else if (t.required && !utf8Text && value.isNull() && keyPos < 0) {
            if (m_in.IgnoreEmpty) {
                if (m_target->isNull(p.target) && !assign(p.target, QStringLiteral("0"), p.source))
                    return;
                m_decision = Decide::FilledZero;
            } else {
                m_errorCode = Kind::Required;
            }
        } else if (IsTextType(t.type) && t.size > 0 && TextLength(slot, value) > t.size) {
            m_errorCode = Kind::TooLong;
        } else if (m_clientes && p.target == m_regFederal) {
            ensureValue();
            QString d = ApenasDigitos(value.toString());
            if (!d.isEmpty()) {
                if (d.size() <= 11)
                    d = PreencheEsquerda(d, 11, QLatin1Char('0'));
                else if (d.size() <= 14)
                    d = PreencheEsquerda(d, 14, QLatin1Char('0'));
                else
                    while (d.size() > 14 && d.startsWith(QLatin1Char('0')))
                        d.remove(0, 1);
                if (m_checarInscricao && !ValidaCPFCNPJ(d))
                    m_errorCode = Kind::InvalidTaxpayer;
            }
        } else if (m_produtos && inserting()) {
            ensureValue();
            checkProductCodes(p.target, value.toString());
        }

        if (m_errorCode > 0 && m_decision == 0)
            m_decision = askDecision(p.source, p.target, {}, m_errorCode);
        if (m_decision != 0)
            ensureValue();

        switch (m_decision) {
        case 0: {
            // A key the user typed in stays; the source's value would undo the edit.
            if (keyPos >= 0 && m_keyEdited.value(keyPos)) {
                if (!assign(p.target, m_keyValues[keyPos], p.source))
                    return;
            } else if (utf8Text) {
                if (!assignText(p.target, slot, p.source))
                    return;
            } else if (!assign(p.target, value, p.source)) {
                return;
            }
            break;
        }
        case Decide::Change:
            if (m_errorCode == Kind::TooLong) {
                if (!assign(p.target, value.toString().left(t.size), p.source))
                    return;
            } else if (m_errorCode == Kind::CodeIsBarcode || m_errorCode == Kind::BarcodeIsCode) {
                deleteOtherProduct();
                if (!assign(p.target, value, p.source))
                    return;
            } else if (m_errorCode == Kind::InvalidTaxpayer) {
                m_target->clear(t.name);
            }
            m_errorCode = 0;
            break;
        case Decide::Cancel:
        case Decide::Ignore:
            return;
        case Decide::Edit:
            if (!assign(p.target, askInput(p.target, value.toString()), p.source))
                return;
            m_errorCode = 0;
            break;
        default:
            break;
        }

        if (inserting() && (m_decision == Decide::Change || m_decision == Decide::Edit) && keyPos >= 0
            && keyAlreadyStaged(p.target)) {
            m_errorCode = Kind::ChangedKeyStaged;
            m_decision = askDecision(p.source, p.target, {}, Kind::ChangedKeyStaged);
            if (m_decision == Decide::Cancel || m_decision == Decide::Ignore)
                return;
        }
        if (keyPos < 0 && !m_codeFields.empty() && !settleCode(p))
            return;
    }
}

void Run::completeRecord()
{
    if (m_produtos && m_in.CodbarAuto && m_codBarras >= 0
        && m_target->value(m_codBarras).toString().remove(QLatin1Char(' ')).isEmpty()) {
        if (m_result.NextBarcode.isEmpty()) {
            int w = 9999;
            if (m_source.recordCount() > w)
                w = m_source.recordCount();
            else if (m_target->recordCount() > w)
                w = m_target->recordCount();
            int n = int(QString::number(w).size());
            if (n % 2)
                ++n;
            m_result.NextBarcode = PreencheEsquerda(QStringLiteral("1"), n, QLatin1Char('0'));
        }
        if (!assign(m_codBarras, m_result.NextBarcode, sourceOfTarget(m_codBarras)))
            return;
        m_result.NextBarcode = ProximoCodigo(m_result.NextBarcode);
    }
    const QList<FieldDef> &fields = m_target->fields();
    for (int f = 0; f < int(fields.size()); ++f) {
        if (!fields[f].required || fields[f].lookup || !m_target->isNull(f))
            continue;
        m_errorCode = 0;
        m_decision = 0;
        if (m_in.IgnoreEmpty && !isMatchKey(f)) {
            if (!assign(f, QStringLiteral("0"), sourceOfTarget(f)))
                return;
            m_decision = Decide::FilledZero;
            continue;
        }
        m_errorCode = Kind::Required;
        m_decision = askDecision(sourceOfTarget(f), f, {}, Kind::Required);
        if (m_decision == Decide::Cancel || m_decision == Decide::Ignore)
            return;
        if (m_decision == Decide::Edit) {
            if (!assign(f, askInput(f, QString()), sourceOfTarget(f)))
                return;
            m_errorCode = 0;
        }
    }
}

// A record posted again under a key this run added is still one new record.
void Run::countPosted(bool added)
{
    QString key;
    for (int k : m_matchKeyIndex)
        key += m_target->value(k).toString() + QChar(0x1f);
    RunCounts &counts = m_result.counts;
    if (added) {
        ++counts.added;
        if (!m_matchKeyIndex.isEmpty())
            m_addedKeys.insert(key);
    } else if (!m_matchKeyIndex.isEmpty() && m_addedKeys.contains(key)) {
        return;
    } else {
        ++(m_target->lastPostChanged() ? counts.changed : counts.unchanged);
    }
}

void Run::postRecord()
{
    if (m_errorCode == 0) {
        try {
            const bool added = inserting();
            m_target->post();
            ++m_result.DoneCount;
            countPosted(added);
        } catch (const std::exception &e) {
            m_errorCode = Kind::PostRefused;
            m_decision = askDecision(-1, -1, ErrorMessage(e), Kind::PostRefused);
            if (editing())
                m_target->cancel();
        }
    }
    if (m_decision == Decide::Cancel || m_decision == Decide::Ignore)
        m_errorCode = 0;
}

// A record cut into more fields than the header names, or fewer, would put
// values under the wrong columns: it is asked about before anything is staged.
bool Run::misaligned()
{
    if (!m_sourceFile)
        return false;
    const int header = m_sourceFile->headerFields();
    const int fields = header < 0 ? -1 : m_sourceFile->currentRecordFields();
    if (fields < 0 || fields == header)
        return false;
    m_errorCode = Kind::Misaligned;
    m_decision = askDecision(-1, -1,
                             QStringLiteral("O registro fonte tem %1 campos; o cabeçalho tem %2.").arg(fields).arg(header),
                             Kind::Misaligned);
    return true;
}

void Run::processRecord()
{
    m_errorCode = 0;
    m_decision = 0;
    m_keyValues.clear();
    m_keyEdited.clear();
    for (int k : m_matchKeyIndex) {
        m_keyValues.append(sourceValue(sourceOfTarget(k)));
        m_keyEdited.append(false);
    }
    if (!misaligned() && findRecord()) {
        // The pass is repeated while an exception is left open; every
        // decision closes it, so the bound is only a guard.
        for (int round = 0; round < 16 && editing(); ++round) {
            fieldPass();
            if (m_errorCode == 0 && editing())
                completeRecord();
            postRecord();
            if (m_errorCode == 0)
                break;
        }
    }
    // A record not posted is abandoned: nothing of it is kept.
    if (editing())
        m_target->cancel();
    if (m_decision == Decide::Cancel || m_decision == Decide::Ignore) {
        try {
            m_rejected.write(m_lastDecisionLine);
        } catch (const std::exception &e) {
            log(ErrorMessage(e));
        }
    }
    if (m_decision == Decide::Cancel)
        m_cancelRequested = true;
}

void Run::recordLoop()
{
    m_result.DoneCount = 0;
    m_source.first();
    m_result.RunPhase = Phase::Validating;
    m_clock.start();
    const int total = m_source.recordCount();
    while (!m_source.eof() && m_source.hasRecord() && !m_cancelRequested) {
        m_svc.progress->recordProgress(m_source.recNo(), total, m_clock.elapsed());
        if (m_svc.progress->yieldToUser())
            m_cancelRequested = true;
        processRecord();
        m_commit.tick();
        if (m_cancelRequested)
            break;
        m_source.next();
    }
    m_result.loopEnded = true;
}

// An overwrite run's rows take the stored table's place, also after a
// cancel: what was posted stays, as in any run.
void Run::swapInShadow()
{
    if (!m_shadow.active())
        return;
    m_target->close();
    m_shadow.swapIn();
    if (m_in.TargetTable == u"Estados")
        m_dados.SkipDefaultStatesOnNextOpen();
    m_target->open();
}

RunResult Run::run()
{
    struct ActiveGuard {
        ProgressSink &progress;
        ~ActiveGuard() { progress.runActive(false); }
    } active{*m_svc.progress};
    m_svc.progress->runActive(true);
    m_result.delivered = !m_svc.deliver;
    m_result.NextBarcode = m_in.CodbarStart.trimmed();

    try {
        if (StagingTable *opcoes = m_dados.GetTTable(QStringLiteral("TabOpcoes"))) {
            if (opcoes->isOpen())
                opcoes->refresh();
            else
                opcoes->open();
        }
        AtualizarCtrlUltimos(m_dados);
        m_remembered.clear();
        if (!m_source.isOpen() || m_source.recordCount() == 0) {
            log(QStringLiteral("O arquivo fonte não possui registros."));
            return m_result;
        }
        if (m_in.autoBackup && m_svc.backup) {
            m_svc.backup();
            if (StagingTable *opcoes = m_dados.GetTTable(QStringLiteral("TabOpcoes")); opcoes && !opcoes->isOpen())
                opcoes->open();
        }
        if (!prepareTarget())
            return m_result;
        if (m_in.UpdateOnly && m_matchKeys.isEmpty()) {
            m_cancelRequested = true;
            log(QStringLiteral("Não há referência a qualquer chave primária (%1) para %2.")
                    .arg(m_keyCaption, m_in.tableCaption));
            m_svc.progress->yieldToUser();
        } else {
            m_result.validationStarted = true;
        }
        recordLoop();
        m_commit.finish();
        swapInShadow();
    } catch (const std::exception &e) {
        // Everything posted before the failure is valid: keep it.
        try {
            if (m_target && (m_target->state() == DatasetState::Edit || m_target->state() == DatasetState::Insert))
                m_target->cancel();
            m_commit.finish();
        } catch (const std::exception &) {
            try {
                m_dados.ConexaoBD().rollback();
            } catch (const std::exception &) {
            }
        }
        if (m_shadow.active()) {
            try {
                swapInShadow();
            } catch (const std::exception &) {
                m_shadow.discard();
                log(QStringLiteral("A tabela %1 ficou como estava antes da validação.").arg(m_in.TargetTable));
            }
        }
        log(ErrorMessage(e));
        m_cancelRequested = true;
        m_result.loopEnded = m_result.loopEnded || m_clock.isValid();
    }

    // The deliveries walk the table once, in order: the engine sorts it
    // faster, and in far less memory, with the usual page cache.
    if (m_cacheSize) {
        try {
            m_dados.ConexaoBD().exec(QStringLiteral("PRAGMA main.cache_size = %1").arg(*m_cacheSize));
            // An overwrite run's copy is gone: its pages are given back.
            m_dados.ConexaoBD().exec(QStringLiteral("PRAGMA temp.cache_size = %1").arg(*m_cacheSize));
            m_dados.ConexaoBD().exec(QStringLiteral("PRAGMA shrink_memory"));
        } catch (const std::exception &) {
        }
    }
    m_result.cancelled = m_cancelRequested;
    m_result.rejected = m_rejected.count();
    QString rejectedError;
    m_result.rejectedFile = m_rejected.finish(&rejectedError);
    m_result.counts.rejected = m_result.rejected;
    m_result.counts.rejectedFile = m_result.rejectedFile;
    m_result.rejectedLost = m_rejected.failed();
    if (!rejectedError.isEmpty())
        log(rejectedError);
    else if (!m_result.rejectedFile.isEmpty())
        log(QStringLiteral("Registros rejeitados gravados em %1").arg(m_result.rejectedFile));
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_result.RunPhase = Phase::Validated;
    const ProgressView done = ShowProgress(*m_svc.progress, Phase::Validated, m_source.recordCount(),
                                           m_source.recordCount(), elapsed, m_cancelRequested, m_result.DoneCount,
                                           m_in.tableCaption);
    m_result.summary = done.summary;
    if (!m_cancelRequested && m_target) {
        m_result.RunPhase = Phase::Undelivered;
        if (m_result.DoneCount == 0) {
            log(QStringLiteral("Não há dados válidos para %1!").arg(m_in.TargetTable));
        } else if (m_svc.deliver) {
            try {
                const DeliveryResult delivered =
                    m_svc.deliver(DeliveryContext{*m_target, m_result.DoneCount, elapsed, m_matchKeys, m_in.UpdateOnly});
                m_result.RunPhase = delivered.phase;
                m_result.DoneCount = delivered.doneCount;
                m_result.delivered = delivered.phase == Phase::Complete;
                RunCounts &counts = m_result.counts;
                counts.deliveryRan = true;
                counts.written = delivered.doneCount;
                counts.refused = delivered.refused;
                counts.refusedFile = delivered.refusedFile;
                counts.mailAsked = delivered.mailAsked;
                counts.mailSent = delivered.mailSent;
            } catch (const std::exception &e) {
                log(ErrorMessage(e));
            }
        }
        // A delivery that stopped after its records went out (the archive
        // written, its mail refused) has logged its summary and then why it
        // failed: that stays the last line, and the run shows itself incomplete.
        const int shown = m_result.RunPhase == Phase::Delivered ? Phase::Undelivered : m_result.RunPhase;
        ShowProgress(*m_svc.progress, shown, m_target->recNo(), m_target->recordCount(),
                     m_clock.isValid() ? m_clock.elapsed() : 0, false, m_result.DoneCount, m_in.tableCaption);
    }
    if (m_target && m_target->isOpen())
        m_target->close();
    m_cdTable.close();
    return m_result;
}

} // namespace

RunResult RunValidation(TDados &dados, Dataset &source, const RunInputs &inputs, RunServices &services)
{
    Run run(dados, source, inputs, services);
    return run.run();
}

void RaiseStagingCounters(TDados &dados, const std::function<QVariant()> &maxCode,
                          const std::function<QVariant()> &maxOrder)
{
    try {
        StagingTable *opcoes = dados.GetTTable(QStringLiteral("TabOpcoes"));
        if (!opcoes)
            return;
        if (!opcoes->isOpen())
            opcoes->open();
        if (!opcoes->hasRecord())
            return;
        const QString stored = opcoes->value(QStringLiteral("opc_MaiorCodCliente")).toString();
        QString code = ApenasDigitos(stored);
        qlonglong number = opcoes->value(QStringLiteral("opc_Pedido")).toLongLong();
        if (const QVariant v = maxCode(); v.isValid())
            code = ApenasDigitos(v.toString());
        // Texts compare by their characters: "9" stays above "10", as the counters always did.
        if (stored < code) {
            try {
                opcoes->edit();
                opcoes->setValue(QStringLiteral("opc_MaiorCodCliente"), code);
                opcoes->post();
            } catch (const std::exception &) {
                opcoes->cancel();
            }
        }
        if (const QVariant v = maxOrder(); v.isValid() && !v.isNull())
            number = std::max(number, v.toLongLong());
        if (opcoes->value(QStringLiteral("opc_Pedido")).toLongLong() < number) {
            try {
                opcoes->edit();
                opcoes->setValue(QStringLiteral("opc_Pedido"), number);
                opcoes->post();
            } catch (const std::exception &) {
                opcoes->cancel();
            }
        }
    } catch (const std::exception &) {
        // The counters are a convenience; a failure never stops a run.
    }
}

namespace {
const QString kMaxCode = QStringLiteral("SELECT MAX(cli_Codigo) AS MaxCodigo FROM Clientes");
const QString kMaxOrder = QStringLiteral("SELECT MAX(ped_Numero) AS MaxNumero FROM Pedidos");
} // namespace

QString RejectedFilePath(const QString &projectFolder, const QString &table, const QDateTime &now)
{
    QDir().mkpath(projectFolder);
    const QString path = QDir(projectFolder)
        .filePath(QStringLiteral("%1_rejeitados_%2.csv").arg(table, now.toString(QStringLiteral("yyyyMMddHHmmss"))));
    // A name taken meanwhile is passed by when the file is finished.
    for (int n = 1;; ++n) {
        const QString name = NumberedName(path, n);
        if (!QFileInfo::exists(name))
            return name;
    }
}

QStringList MatchKeyCandidates(TDados &dados, const QString &table)
{
    StagingTable *opcoes = dados.GetTTable(QStringLiteral("TabOpcoes"));
    const auto option = [&](const char *name) {
        try {
            if (opcoes && !opcoes->isOpen())
                opcoes->open();
        } catch (const std::exception &) {
            return false;
        }
        return opcoes && opcoes->isOpen() && opcoes->hasRecord() && opcoes->value(QString::fromLatin1(name)).toBool();
    };
    if (table == u"Clientes")
        return {option("opc_ClienteCodigo") ? QStringLiteral("cli_Codigo") : QStringLiteral("cli_RegFederal")};
    if (table == u"Descontos")
        return {QStringLiteral("desc_Percentual"), QStringLiteral("desc_ValorMinimo")};
    if (table == u"Estoques")
        return {QStringLiteral("est_Produto"), QStringLiteral("est_Data")};
    if (table == u"Produtos")
        return {QStringLiteral("pro_Codigo"), QStringLiteral("pro_CodBarras")};
    if (table == u"Senhas")
        return {QStringLiteral("sen_Senha")};
    return dados.GetPKFields(table);
}

void AtualizarCtrlUltimos(TDados &dados)
{
    const auto first = [&](const QString &sql) {
        QSqlQuery &q = dados.SQLTmp(sql);
        return q.next() ? q.value(0) : QVariant();
    };
    RaiseStagingCounters(dados, [&] { return first(kMaxCode); }, [&] { return first(kMaxOrder); });
}

DestinationCounters ReadDestinationCounters(Database &destination)
{
    const auto first = [&](const QString &sql) {
        try {
            QSqlQuery q = destination.select(sql);
            return q.next() ? q.value(0) : QVariant();
        } catch (const std::exception &) {
            return QVariant();
        }
    };
    return {first(kMaxCode), first(kMaxOrder)};
}

void AtualizarCtrlUltimos(TDados &dados, Database &destination)
{
    const DestinationCounters counters = ReadDestinationCounters(destination);
    RaiseStagingCounters(dados, [&] { return counters.maxCode; }, [&] { return counters.maxOrder; });
}

} // namespace zira
