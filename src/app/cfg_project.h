// The project options dialog "Configuração básica": the one row of the
// staging Opcoes and OpcoesExtras tables through controls named after their
// fields, and the folder where the project's files are saved.
#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zira {

class MessageSink;
class TDados;

// The top of the project dialogs: the project's name across the dialog
// (`txProjeto`, wrapping) and an explanation below it that is shown only
// while the name fits on one line.
class ProjectHeader : public QWidget {
    Q_OBJECT
public:
    ProjectHeader(const QString &explanation, int width, QWidget *parent = nullptr);
    void setProjectName(const QString &name);
    QString projectName() const;

private:
    QLabel *txProjeto;
    QLabel *m_explanation;
};

class TCfgProject : public QDialog {
    Q_OBJECT
public:
    // `dados` must have the project's staging database open; `sink` shows
    // the errors of reading and saving the options. Both must outlive the
    // dialog.
    TCfgProject(TDados &dados, MessageSink &sink, QWidget *parent = nullptr);

    void setProjectName(const QString &name);
    // The project's folder: shown in edFolder, and what projectFolder()
    // answers until "Aplicar" or "OK" takes the folder typed or chosen.
    void setProjectFolder(const QString &folder);
    QString projectFolder() const { return m_folder; }
    // Whether this showing applied at least once: the caller then writes
    // the folder to the project file and reopens the project.
    bool hasChanged() const { return m_hasChanged; }

protected:
    // Reads both option rows into the controls; "Aplicar" disabled.
    void showEvent(QShowEvent *event) override;

private:
    struct Check {
        QCheckBox *box;
        QString field;
    };
    struct Text {
        QLineEdit *edit;
        QString field;
    };
    struct Choice {
        QButtonGroup *group;
        QString field;
    };

    QWidget *buildCheckGroup(const QString &title, const QList<QPair<QString, QString>> &boxes);
    QWidget *buildTextGroup(const QString &title, const QString &field);
    QWidget *buildChoiceGroup(const QString &title, const QString &field, const QStringList &captions,
                              bool oneRow);
    // The controls' values as the fields take them: "1"/"0", the choice's
    // number ("" for none), the text.
    QMap<QString, QString> controlValues() const;
    bool loadRows();
    void AnyChange();
    // Saves the fields that changed since the rows were read, then re-reads
    // them. False, with the error shown, when the save failed.
    bool bApplyClick();
    void bOkClick();
    void bDirClick();

    TDados &m_dados;
    MessageSink &m_sink;
    ProjectHeader *m_header;
    QList<Check> m_checks;
    QList<Text> m_texts;
    QList<Choice> m_choices;
    QMap<QString, QString> m_loaded; // field -> value as read
    QLineEdit *edFolder;
    QPushButton *bDir;
    QPushButton *bOk;
    QPushButton *bCancel;
    QPushButton *bApply;
    QString m_folder;
    bool m_hasChanged = false;
};

} // namespace zira
