// The wizard window with scripted answers to every question it asks, and
// the clicks the widget tests make on it.
#pragma once
#include "app/wizard.h"

#include "../common_test/recording_sink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QRadioButton>
#include <QTest>

namespace zira::test {

// Writes `bytes` as the whole file at `path`.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline const QString kCode = QStringLiteral("4242");

// One window with scripted answers to every question it asks.
struct Harness {
    RecordingSink sink;
    QStringList inputs;          // answers of the input boxes, in order (missing: cancelled)
    QStringList inputCaptions;   // captions of the boxes asked
    std::function<int(QDialog &)> dialogs; // acts in the wizard's own dialogs (unset: each is closed at once)
    std::unique_ptr<TAssistente> w;

    explicit Harness(const Providers &providers = DetectInstalledProviders())
    {
        WizardHooks hooks;
        hooks.messages = &sink;
        hooks.input = [this](const QString &caption, const QString &, bool, QString *value) {
            inputCaptions << caption;
            if (inputs.isEmpty())
                return false;
            *value = inputs.takeFirst();
            return true;
        };
        hooks.execDialog = [this](QDialog &dialog) { return dialogs ? dialogs(dialog) : int(QDialog::Rejected); };
        hooks.accessCode = [] { return kCode; };
        w = std::make_unique<TAssistente>(providers, hooks);
    }
    template <class T = QWidget> T *find(const QString &name) const
    {
        T *widget = w->findChild<T *>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    void click(const QString &name)
    {
        // Check and radio boxes take a click on their box, not anywhere in their width.
        QAbstractButton *b = find<QAbstractButton>(name);
        const bool box = qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(5, b->height() / 2) : b->rect().center());
    }
    void activate()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->FormActivate();
    }
    // A new project named `name`, opened, on the project page.
    void newProject(const QString &name)
    {
        if (w->currentPage() == PageDefault)
            click(QStringLiteral("Forward"));
        inputs << name;
        click(QStringLiteral("bNewProject"));
    }
    void expand(const QString &panel) { click(panel + QStringLiteral("Header")); }
    void chooseTable(const QString &table) { click(QStringLiteral("rgTabela_") + table); }
    // Project, archive destination and `table` chosen; on the Source page.
    void upToSource(const QString &project, const QString &table)
    {
        activate();
        newProject(project);
        click(QStringLiteral("Forward"));
        expand(QStringLiteral("cpArchive"));
        click(QStringLiteral("Forward"));
        chooseTable(table);
        click(QStringLiteral("Forward"));
    }
};


} // namespace zira::test
