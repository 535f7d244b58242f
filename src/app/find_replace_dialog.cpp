/*
 * A find and replace dialog over a Dataset that gathers the word, the replacement, the options and
 * a target field, and leaves the work to the core zira::RunSearch. setSource runs before each
 * showing: it sets the source, moves the source to the grid's record and refills the field list.
 * AnyChange keeps the field choice and the button states consistent, and m_inChange guards it
 * against re-entry. The local RunSearch records the history, builds the SearchOptions and sets
 * m_running around the core call, so Cancel and window closes only set m_cancelRequested during
 * that call. Afterwards it emits dataChanged or foundAt as needed and accepts when something was
 * found.
 */
#include "app/find_replace_dialog.h"

#include "common/message.h"
#include "dataset/dataset.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zira {

namespace {

// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and stored in one expression.
template <typename W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox *HistoryBox(const char *name)
{
    auto *box = Named(new QComboBox, name);
    box->setEditable(true);
    // The list is ordered by use (History), never by Enter in the box.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(30);
    // Completing from the history must not change the letter case typed.
    if (QCompleter *completer = box->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    return box;
}

// The text typed moves to the top of the list (added when new) and becomes
// the chosen item.
void PushHistory(QComboBox *box)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    // The match is exact and case-sensitive. With items {"b", "a"} and "a" typed, index 1 is
    // removed and "a" is reinserted at 0, giving {"a", "b"}. "A" would be added as a separate
    // entry.
    const int at = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        box->removeItem(at);
    box->insertItem(0, text);
    box->setCurrentIndex(0);
}

} // namespace

TFindReplace::TFindReplace(MessageSink &sink, QWidget *parent) : QDialog(parent), m_sink(sink)
{
    setObjectName(QStringLiteral("TFindReplace"));
    setWindowTitle(QStringLiteral("Procurar & Substituir"));

    cbWord = HistoryBox("cbWord");
    cbNew = HistoryBox("cbNew");
    auto *lbWord = new QLabel(QStringLiteral("Localizar"));
    auto *lbNew = new QLabel(QStringLiteral("Substituir por"));
    lbWord->setBuddy(cbWord);
    lbNew->setBuddy(cbNew);

    auto *gbOptions = Named(new QGroupBox(QStringLiteral("Opções")), "gbOptions");
    chkWhole = Named(new QCheckBox(QStringLiteral("Coincidir palavra inteira")), "chkWhole");
    chkCase = Named(new QCheckBox(QStringLiteral("Diferenciar maiúsculas/minúsculas")), "chkCase");
    // The defaults are case-sensitive matching and the whole-file target. Find is the default
    // button, so Enter starts a search.
    chkCase->setChecked(true);
    auto *options = new QVBoxLayout(gbOptions);
    options->addWidget(chkWhole);
    options->addWidget(chkCase);
    options->addStretch();

    auto *gbTarget = Named(new QGroupBox(QStringLiteral("Alvo")), "gbTarget");
    rbFile = Named(new QRadioButton(QStringLiteral("Arquivo inteiro (todos os campos)")), "rbFile");
    rbField = Named(new QRadioButton(QStringLiteral("Campo")), "rbField");
    cbField = Named(new QComboBox, "cbField");
    cbField->setAccessibleName(QStringLiteral("Campo"));
    rbFile->setChecked(true);
    auto *target = new QVBoxLayout(gbTarget);
    target->addWidget(rbFile);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(rbField);
    fieldRow->addWidget(cbField, 1);
    target->addLayout(fieldRow);
    target->addStretch();

    btFind = Named(new QPushButton(QStringLiteral("Localizar")), "btFind");
    btReplace = Named(new QPushButton(QStringLiteral("Substituir")), "btReplace");
    btReplaceAll = Named(new QPushButton(QStringLiteral("Substituir todos")), "btReplaceAll");
    btCancel = Named(new QPushButton(QStringLiteral("Cancelar")), "btCancel");
    btFind->setDefault(true);

    auto *grid = new QGridLayout;
    grid->addWidget(lbWord, 0, 0);
    grid->addWidget(cbWord, 0, 1, 1, 2);
    grid->addWidget(lbNew, 1, 0);
    grid->addWidget(cbNew, 1, 1, 1, 2);
    grid->addWidget(gbOptions, 2, 0, 1, 2);
    grid->addWidget(gbTarget, 2, 2);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btFind, btReplace, btReplaceAll, btCancel})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);

    connect(cbWord, &QComboBox::editTextChanged, this, &TFindReplace::AnyChange);
    connect(cbNew, &QComboBox::editTextChanged, this, &TFindReplace::AnyChange);
    connect(chkWhole, &QCheckBox::toggled, this, &TFindReplace::AnyChange);
    connect(chkCase, &QCheckBox::toggled, this, &TFindReplace::AnyChange);
    connect(rbFile, &QRadioButton::toggled, this, &TFindReplace::AnyChange);
    connect(rbField, &QRadioButton::toggled, this, &TFindReplace::AnyChange);
    connect(cbField, &QComboBox::activated, this, [this] {
        // Choosing a field chooses the field target.
        rbField->setChecked(true);
        AnyChange();
    });
    connect(btFind, &QPushButton::clicked, this, &TFindReplace::btFindClick);
    connect(btReplace, &QPushButton::clicked, this, &TFindReplace::btReplaceClick);
    connect(btReplaceAll, &QPushButton::clicked, this, &TFindReplace::btReplaceAllClick);
    connect(btCancel, &QPushButton::clicked, this, &TFindReplace::btCancelClick);
    // Sets the first button states: with no word typed Find is off, and Replace stays off until
    // setSource reports a writable source.
    AnyChange();
}

void TFindReplace::setSource(Dataset *dataset, int currentRecNo, int boundField, bool readWrite)
{
    m_dataset = dataset;
    m_readWrite = readWrite;
    const bool open = dataset && dataset->isOpen();
    // The grid's record is where the search starts. A source left past its
    // end by a replace-all and shown on its last row stays past the end.
    if (open && currentRecNo > 0 && dataset->state() == DatasetState::Browse && dataset->recNo() != currentRecNo) {
        try {
            dataset->moveTo(currentRecNo);
        } catch (const std::exception &) {
            // The search then starts where the source stands.
        }
    }

    // The preselected index is read before the list is cleared. With boundField -1 and field 3
    // chosen last time, field 3 is chosen again if the new source has at least four fields.
    // Otherwise AnyChange falls back to field 0 while the field target is on.
    const int preselect = boundField >= 0 ? boundField : cbField->currentIndex();
    // The flag stops the rbField toggle below from running AnyChange, which would pick field 0
    // before the preselected index is set.
    m_inChange = true;
    cbField->clear();
    if (open) {
        for (const FieldDef &f : dataset->fields())
            cbField->addItem(f.name);
    }
    if (preselect >= 0 && preselect < cbField->count()) {
        rbField->setChecked(true);
        cbField->setCurrentIndex(preselect);
    }
    m_inChange = false;
    AnyChange();
    m_running = false;
    m_cancelRequested = false;
}

void TFindReplace::showEvent(QShowEvent *event)
{
    // The same reset runs on each showing, so a cancel asked for in an earlier search does not
    // stop the next one.
    m_running = false;
    m_cancelRequested = false;
    QDialog::showEvent(event);
}

void TFindReplace::AnyChange()
{
    // Returns at once while setSource refills the list or while this method is itself running.
    if (m_inChange)
        return;
    m_inChange = true;
    // The whole-file target shows no field. The field target with nothing chosen takes the first
    // field, if there is one.
    if (rbFile->isChecked())
        cbField->setCurrentIndex(-1);
    else if (rbField->isChecked() && cbField->currentIndex() < 0 && cbField->count() > 0)
        cbField->setCurrentIndex(0);
    const bool hasWord = !cbWord->currentText().isEmpty();
    btFind->setEnabled(hasWord);
    // Replacing needs a word and a writable source. Find needs only the word.
    btReplace->setEnabled(hasWord && m_readWrite);
    btReplaceAll->setEnabled(hasWord && m_readWrite);
    btCancel->setEnabled(true);
    m_inChange = false;
}

void TFindReplace::btFindClick()
{
    RunSearch(SearchAction::Find);
}

void TFindReplace::btReplaceClick()
{
    RunSearch(SearchAction::Replace);
}

void TFindReplace::btReplaceAllClick()
{
    // The question is the button's own caption followed by "?". Any answer but Yes leaves the
    // source unchanged.
    if (m_sink.ExibeMensagem(btReplaceAll->text() + QLatin1Char('?'), MessageKind::Confirmation, Btn::Yes | Btn::No)
        != MsgResult::Yes)
        return;
    RunSearch(SearchAction::ReplaceAll);
}

void TFindReplace::btCancelClick()
{
    // During a search Cancel only sets the flag, which callers read through cancelRequested().
    // Otherwise it closes the dialog.
    if (m_running)
        m_cancelRequested = true;
    else
        reject();
}

void TFindReplace::reject()
{
    // Escape also goes through reject(), so it too only sets the cancel flag while a search runs.
    if (m_running) {
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}

void TFindReplace::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        m_cancelRequested = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFindReplace::RunSearch(SearchAction action)
{
    // History is updated before the checks below, so a typed word is kept even with no source set.
    // The replacement is kept only for replacing actions.
    PushHistory(cbWord);
    if (action != SearchAction::Find)
        PushHistory(cbNew);
    if (!m_dataset || cbWord->currentText().isEmpty())
        return;

    SearchOptions options;
    options.word = cbWord->currentText();
    options.replacement = cbNew->currentText();
    options.wholeWord = chkWhole->isChecked();
    options.matchCase = chkCase->isChecked();
    // A field index of -1 means every field is searched.
    options.field = rbField->isChecked() ? cbField->currentIndex() : -1;

    // m_running is true only during the core call. The cancel flag is cleared, so only a cancel
    // made during this call counts.
    m_running = true;
    m_cancelRequested = false;
    const SearchOutcome outcome = zira::RunSearch(*m_dataset, options, action, &m_sink);
    m_running = false;

    // Emitted after every replacing action, whether or not anything matched.
    if (action != SearchAction::Find)
        emit dataChanged();
    // The record reported is wherever the core left the source, together with the field index
    // chosen above.
    if (outcome.stoppedOnHit)
        emit foundAt(m_dataset->recNo(), options.field);
    // A search that found something closes the dialog with accept().
    if (outcome.found)
        accept();
}

} // namespace zira
