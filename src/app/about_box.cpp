/*
 * Builds a fixed-size about box and runs the session's update check in two stages. On each
 * showing, a connectivity probe runs first if the internet has not answered yet, then an update
 * request if the program is not yet known to be current. Each stage runs on a detached std::thread
 * that shares a Worker with the box. Its result returns to the box's thread through a queued call,
 * which clears m_worker, drops the busy cursor and applies the result; applyProbe chains into
 * startUpdateCheck. A chain that ends with a result on the box emits checkFinished once, at its
 * end.
 */
#include "app/about_box.h"

#include "app/icons.h"
#include "delivery/deploy_settings.h"
#include "settings/ini_file.h"
#include "zira_version.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <mutex>
#include <thread>

namespace zira {

// The job on the worker thread and the box share this. The box's destructor
// marks it abandoned under the lock, so a finishing job either posts its
// result while the box is still alive (the queued call dies with the box)
// or sees the mark and posts nothing.
struct TSobre::Worker {
    // Serialises the destructor's mark against the job's check-then-post, so one of the two always
    // happens first.
    std::mutex mutex;
    // Written only under the mutex, and only ever set to true.
    bool abandoned = false;
};

namespace {

// Widgets are placed by absolute coordinates computed from these, not by a layout, so moving one
// widget means recomputing those placed from it.
constexpr int kWidth = 320, kHeight = 290, kMargin = 12;

// The parent owns the label and deletes it with the box; the object name is what name lookups such
// as findChild match.
QLabel *Label(QWidget *parent, const char *name, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The marks start hidden at 16x16; the result of a check decides which one appears.
QLabel *Mark(QWidget *parent, const char *name, const QPixmap &pixmap)
{
    QLabel *label = Label(parent, name);
    label->setPixmap(pixmap);
    label->setFixedSize(16, 16);
    label->hide();
    return label;
}

// The [Deploy] SiteUrl as a link label's text; empty unless it is an http or
// https address.
QString SiteLink(const QString &settingsFile)
{
    const QString text = IniFile(settingsFile).readString(QStringLiteral("Deploy"), QStringLiteral("SiteUrl"));
    // StrictMode makes text with characters a URL may not hold parse as invalid instead of being
    // corrected.
    const QUrl url(text, QUrl::StrictMode);
    // Needing a host rejects text such as a bare scheme and colon. Any scheme other than http or
    // https gives an empty label.
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    // Without the scheme, the display form starts with the two slashes of the authority; mid(2)
    // drops them, so the shown text is host and path only.
    QString shown = url.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash).mid(2);
    // A slash that survives StripTrailingSlash is cut here as well.
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    // The href takes the fully encoded form and the visible text the display form. Both are
    // HTML-escaped because the label renders rich text, so a quote or angle bracket in the address
    // stays text.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped());
}

} // namespace

TSobre::TSobre(QWidget *parent, const QString &settingsFile, const QString &programVersion)
    : QDialog(parent), m_settingsFile(settingsFile), m_programVersion(programVersion)
{
    setObjectName(QStringLiteral("TSobre"));
    setWindowTitle(QStringLiteral("Sobre"));
    setFixedSize(kWidth, kHeight);
    // Dark text on white. The grey Disabled colour is what txComlCopyright paints with, since it
    // is disabled below.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    white.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    setPalette(white);
    // Without auto-fill the palette's Window colour would not be painted behind the children.
    setAutoFillBackground(true);

    appIcon = Label(this, "appIcon");
    appIcon->setPixmap(AppIcon(128));
    // Top-right corner: x = 320 - 12 - 128 = 180.
    appIcon->setGeometry(kWidth - kMargin - 128, kMargin, 128, 128);

    // The text column ends one margin before the icon: 180 - 2*12 = 156 pixels wide, from x = 12
    // to 168.
    const int textWidth = appIcon->x() - 2 * kMargin;
    txProductName = Label(this, "txProductName", QString::fromUtf8(version::InternalName));
    QFont large = txProductName->font();
    large.setPointSizeF(large.pointSizeF() * 1.8);
    large.setBold(true);
    txProductName->setFont(large);
    // The height comes from the enlarged font's metrics, so the 1.8-times bold name is not
    // clipped.
    txProductName->setGeometry(kMargin, kMargin + 4, textWidth, QFontMetrics(large).height());

    txFileDescription = Label(this, "txFileDescription", QString::fromUtf8(version::FileDescription));
    txFileDescription->setWordWrap(true);
    // Room for two wrapped lines plus 4 pixels, starting 8 pixels below the product name.
    txFileDescription->setGeometry(kMargin, txProductName->geometry().bottom() + 8, textWidth,
                                   2 * fontMetrics().lineSpacing() + 4);

    // Row pitch of the lower block. Rows sit at y = 150, 150 + line, 150 + 2*line and 150 +
    // 3*line.
    const int line = fontMetrics().height() + 6;
    txFileVersion = Label(this, "txFileVersion",
                          QStringLiteral("Versão ") + QString::fromUtf8(version::FileVersion));
    // showEvent replaces this text with m_programVersion; adjustSize fits the label so placeMarks
    // can anchor the indicator at its right end.
    txFileVersion->move(kMargin, 150);
    txFileVersion->adjustSize();

    Loading = new BusyIndicator(this);
    Loading->setObjectName(QStringLiteral("Loading"));
    Loading->hide();
    // Started once here; later code only shows or hides it.
    Loading->start();
    Checking = Label(this, "Checking", QStringLiteral("Verificando atualizações..."));
    Checking->hide();
    IconOk = Mark(this, "IconOk", OkMark(16));
    IconError = Mark(this, "IconError", ErrorMark(16));
    IconDownload = Mark(this, "IconDownload", DownloadMark(16));

    txLegalCopyRight = Label(this, "txLegalCopyRight",
                             QStringLiteral("Copyright ") + QString::fromUtf8(version::LegalCopyRight));
    txLegalCopyRight->setGeometry(kMargin, 150 + line, kWidth - 2 * kMargin, line);

    // An empty SiteLink leaves this row blank.
    urlLink = Label(this, "urlLink", SiteLink(settingsFile));
    urlLink->setTextFormat(Qt::RichText);
    urlLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    urlLink->setGeometry(kMargin, 150 + 2 * line, kWidth - 2 * kMargin, line);
    // The handler receives the href, which is the fully encoded URL that SiteLink built.
    connect(urlLink, &QLabel::linkActivated, this, [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });

    txComlCopyright = Label(this, "txComlCopyright",
                            QStringLiteral("Ícones desenhados para o ZIRAssist, distribuídos sob a mesma licença "
                                           "do programa."));
    QFont small = txComlCopyright->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    txComlCopyright->setFont(small);
    txComlCopyright->setWordWrap(true);
    // Disabled so the label paints in the palette's grey Disabled text colour.
    txComlCopyright->setEnabled(false);
    txComlCopyright->setGeometry(kMargin, 150 + 3 * line, kWidth - 2 * kMargin,
                                 2 * QFontMetrics(small).lineSpacing() + 2);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    // An 88x28 button in the bottom-right corner; as the default button, Enter accepts the dialog.
    Button1->setGeometry(kWidth - kMargin - 88, kHeight - kMargin - 28, 88, 28);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

TSobre::~TSobre()
{
    // Only a running job has a Worker. The job's own shared_ptr keeps the Worker alive after the
    // box is gone, so the job can still lock it and read the mark.
    if (m_worker) {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->abandoned = true;
    }
}

bool TSobre::isChecking() const
{
    // Set when a probe or request starts and reset on the box's thread when its result arrives.
    // The path with no service URL never sets it.
    return m_worker != nullptr;
}

void TSobre::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The version label is refitted on each showing, and placeMarks then re-anchors the indicator
    // and text to its new width.
    txFileVersion->setText(QStringLiteral("Versão ") + m_programVersion);
    txFileVersion->adjustSize();
    placeMarks();
    // While a job from an earlier showing still runs, no second one starts; its result still lands
    // on the box.
    if (isChecking())
        return;
    // No successful probe yet: probe first, and applyProbe continues into the check. Probe
    // succeeded but not yet current: check directly. Both flags set: nothing runs and no
    // checkFinished is emitted.
    if (!InternetDisponivel)
        startProbe();
    else if (!ProgramaAtualizado)
        startUpdateCheck();
}

// The indicator right of the version, the state text right of it, and the
// marks in the indicator's place.
void TSobre::placeMarks()
{
    const QRect version = txFileVersion->geometry();
    // Five pixels right of the version label and centred on it vertically. QRect::right() is x +
    // width - 1, hence the + 1.
    Loading->move(version.right() + 1 + 5, version.center().y() - Loading->height() / 2);
    Checking->move(Loading->geometry().right() + 1 + 5, version.y());
    Checking->adjustSize();
    // The marks take the indicator's spot, so a result replaces the spinner in place.
    IconOk->move(Loading->pos());
    IconError->move(Loading->pos());
}

void TSobre::setBusy(bool busy)
{
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TSobre::startProbe()
{
    // ProbeHost is read again at each probe, so an edited settings file takes effect on the next
    // one.
    const QString host = ReadDeploySettings(IniFile(m_settingsFile)).probeHost;
    // A new Worker per job lets the queued call recognise, by pointer identity, whether it belongs
    // to the job m_worker still names.
    auto worker = std::make_shared<Worker>();
    m_worker = worker;
    setBusy(true);
    // The thread is never joined. The post happens under the lock, so the destructor blocks on it
    // and `this` is still alive when invokeMethod receives it.
    std::thread([this, worker, host] {
        // The probe runs outside the lock, so the destructor waits only for a post, never for the
        // network.
        const bool available = TemConexaoInternet(host);
        const std::lock_guard lock(worker->mutex);
        if (worker->abandoned)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, worker, available] {
                // A result from a job that is no longer current is dropped.
                if (m_worker != worker)
                    return;
                // Cleared before applying, so applyProbe can install the update request's job and
                // isChecking reads false in between.
                m_worker.reset();
                setBusy(false);
                applyProbe(available);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TSobre::applyProbe(bool available)
{
    // A failed probe leaves the flag false, so the next showing probes again.
    InternetDisponivel = available;
    if (InternetDisponivel && !ProgramaAtualizado)
        startUpdateCheck();
    else
        emit checkFinished();
}

void TSobre::startUpdateCheck()
{
    placeMarks();
    // Resets text left by an earlier Newer result.
    Checking->setText(QStringLiteral("Verificando atualizações..."));
    Checking->adjustSize();
    // The mark of an earlier check stands where the indicator goes.
    IconError->hide();
    // Only an error mark and an OK mark can be showing from an earlier check.
    IconOk->hide();
    Loading->show();
    Checking->show();

    const QString url = ReadDeploySettings(IniFile(m_settingsFile)).webServiceUrl;
    // A URL of only whitespace counts as none.
    if (url.trimmed().isEmpty()) {
        // No service to ask: the box reads as after a failed check, without
        // a busy indicator that would never stop; the tip says what is missing.
        bool atualizado = ProgramaAtualizado;
        // The function gets the empty URL only to obtain its error text for the tooltip. It works
        // on a local copy of the flag, so ProgramaAtualizado stays unchanged.
        Checking->setToolTip(VerificaAtualizacao(url, m_programVersion, atualizado).error);
        // No Worker is created, so isChecking stays false and the next showing tries again.
        Loading->hide();
        emit checkFinished();
        return;
    }
    auto worker = std::make_shared<Worker>();
    m_worker = worker;
    setBusy(true);
    // The job works on copies taken now. `mutable` lets the call change the captured flag, which
    // is handed to applyUpdateCheck.
    std::thread([this, worker, url, version = m_programVersion, atualizado = ProgramaAtualizado]() mutable {
        const UpdateCheck check = VerificaAtualizacao(url, version, atualizado);
        const std::lock_guard lock(worker->mutex);
        if (worker->abandoned)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, worker, check, atualizado] {
                if (m_worker != worker)
                    return;
                m_worker.reset();
                setBusy(false);
                applyUpdateCheck(check, atualizado);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TSobre::applyUpdateCheck(const UpdateCheck &check, bool atualizado)
{
    // Newer shows the check's text with the error mark. Current shows the OK mark and keeps the
    // returned flag. Checking changes nothing. Because Newer leaves ProgramaAtualizado as it was,
    // the next showing checks again.
    switch (check.state) {
    case UpdateCheck::State::Newer:
        Checking->setText(check.checkingText);
        Checking->adjustSize();
        Checking->show();
        Loading->hide();
        IconError->move(Loading->pos());
        IconError->show();
        IconOk->hide();
        break;
    case UpdateCheck::State::Current:
        Loading->hide();
        Checking->hide();
        IconOk->move(Loading->pos());
        IconOk->show();
        IconError->hide();
        // Only a Current answer stores the flag that the check produced.
        ProgramaAtualizado = atualizado;
        break;
    case UpdateCheck::State::Checking:
        // No answer that says anything: the box stays as it is.
        break;
    }
    // Emitted for each of the three states.
    emit checkFinished();
}

} // namespace zira
