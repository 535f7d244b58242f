// The about box "Sobre": the program's version block, the icon's credit,
// the site link, and the update check, which asks the web service once per
// run of the wizard whether a newer version is published. The network calls
// run on a worker thread; the box stays responsive meanwhile.
#pragma once

#include "net/web.h"

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;

namespace zira {

class BusyIndicator;

class TSobre : public QDialog {
    Q_OBJECT
public:
    // `settingsFile` holds the [Deploy] keys WebServiceUrl, ProbeHost and
    // SiteUrl; `programVersion` is the version compared with the published
    // one. Created once and hidden between showings: the session flags
    // below last as long as the object.
    TSobre(QWidget *parent, const QString &settingsFile, const QString &programVersion);
    ~TSobre() override;

    // The internet answered once: it is not probed again.
    bool InternetDisponivel = false;
    // The published version is not newer: no more checks.
    bool ProgramaAtualizado = false;

    // Whether a probe or an update request is under way.
    bool isChecking() const;

signals:
    // A probe or check started by a showing has ended and its result is on
    // the box. Not emitted when the showing had nothing to check.
    void checkFinished();

protected:
    // Each showing: the version text, then the probe and the check as the
    // flags require.
    void showEvent(QShowEvent *event) override;

private:
    struct Worker;

    void startProbe();
    void startUpdateCheck();
    void applyProbe(bool available);
    void applyUpdateCheck(const UpdateCheck &check, bool atualizado);
    void setBusy(bool busy);
    void placeMarks();

    QString m_settingsFile;
    QString m_programVersion;
    std::shared_ptr<Worker> m_worker; // the running job; null when none

    QLabel *appIcon;
    QLabel *txProductName;
    QLabel *txFileDescription;
    QLabel *txFileVersion;
    QLabel *txLegalCopyRight;
    QLabel *txComlCopyright;
    BusyIndicator *Loading;
    QLabel *Checking;
    QLabel *IconOk;
    QLabel *IconError;
    QLabel *IconDownload;
    QLabel *urlLink;
    QPushButton *Button1;
};

} // namespace zira
