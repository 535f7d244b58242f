// The staging database's life: creating the missing tables, bringing the
// schema to the program's version through the version steps, comparing the
// result with the schema data, the column probes those steps use, and
// opening a staging database with every failure reported once.
#pragma once

#include "common/message.h"
#include "db/connection.h"
#include "db/database.h"
#include "dataset/field_type.h"
#include "db/providers.h"
#include "schema/schema.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zira {

// The dialect a connection speaks: SQLite for the embedded engine, MySQL for
// MySQL/MariaDB, the Jet/SQL Server text otherwise.
Dialect DialectOf(const Database &db);

// The statement ExisteCampo sends: "SELECT TOP 1 * FROM <table>", with every
// " TOP 1" (letter case ignored) removed and " LIMIT 1" appended when the
// upper-cased connection string contains "MYSQL" or the engine is MySQL or
// embedded (neither knows TOP). The table name is quoted for the engine:
// "x" embedded, `x` MySQL, [x] otherwise.
QString ProbeSql(const QString &table, const QString &connectionString, Engine engine);

// Whether the table has a column of that name (letter case ignored), by the
// probe statement's result columns. False when the table does not exist.
// Throws DbError when the question itself fails (a probe that could not ask
// must not pass for "absent"), and for a table name that neither the schema
// data nor the database knows.
bool ExisteCampo(Database &db, const QString &table, const QString &column);
// Whether the column exists and its declared type reads as `type`.
bool CampoTemTipo(Database &db, const QString &table, const QString &column, FieldType type);
// Whether the column exists and its declared size is `size`.
bool CampoTemTamanho(Database &db, const QString &table, const QString &column, int size);
// On SQL Server only: drops the default constraint of table.column when it
// has one. Does nothing on other engines. Throws DbError, also for names
// that neither the schema data nor the database knows.
void RemoveDefault(Database &db, const QString &column, const QString &table);
// Whether the table has a constraint of that name; a "PK_" name asks for the
// table's primary key, whatever the engine calls it. Throws DbError.
bool ExisteConstraint(Database &db, const QString &table, const QString &name);

// Creates every base table the database lacks (names compared ignoring case),
// in creation order, with its indexes; Parametros gets its row "0.0.0.0"
// right after it is created. Returns the names of the tables created. Throws
// DbError; tables created before the error stay unless the caller's
// transaction rolls them back (AtualizaEstrutura).
QStringList CriaTabelas(Database &db);

// Brings the schema to systemVersion: the OpcoesExtras prelude (the table
// when missing, and any settings column still in Opcoes), then every version
// step the stored version selects (none beyond systemVersion: a program knows
// no later step), the declared indexes a table lacks, a comparison with
// SchemaAtVersion(systemVersion), and only then the new version and the time
// in Parametros. Every action is checked against the database first and
// skipped when already done, so an interrupted upgrade resumes where it
// stopped. Returns true when the schema is at systemVersion afterwards;
// false, with `newer` set, when the stored version is greater (nothing then
// runs). `newTables`, the tables this open created, also receive the actions
// of the steps the stored version no longer selects, so a re-created table
// gets its full shape. A file without a version (Parametros re-created, no
// row, NULL) that already has the program's shape only gets its version.
// Embedded engine: everything runs in one transaction (the caller's, when
// one is open), a failure leaves schema and version as they were. Server
// engines (DDL is not transactional): the version is written after each
// step, so a later open resumes after the last completed one. Throws DbError
// (a schema that differs from the schema data lists the differences), or
// ConversionError when the stored version is not a version (nothing is then
// touched).
bool AtualizaVersao(Database &db, const QString &systemVersion, bool &newer,
                    const QStringList &newTables = {});

// CriaTabelas and AtualizaVersao as one unit, as an open does it. The stored
// version is checked first: a newer one (also "3.0.0.0.1" against 3.0.0.0)
// returns false with `newer` set before anything is created or changed, an
// unreadable one throws ConversionError as early. Embedded engine: one
// transaction begun with Database::begin(), so a second process waits for
// the first and then finds the finished schema, and a failure leaves no
// table behind. MySQL: a named server lock (GET_LOCK) held throughout, so a
// concurrent upgrade waits and then finds nothing to do. Throws DbError.
bool AtualizaEstrutura(Database &db, const QString &systemVersion, bool &newer);

// How the database differs from SchemaAtVersion(version) (the program's
// version when empty): missing tables, obsolete tables still there, missing
// or unexpected columns, column types, NOT NULL, defaults, auto-numbering,
// primary keys, foreign keys by name and the declared indexes; one
// Portuguese line each, empty when none. Throws DbError.
QStringList SchemaDifferences(Database &db, const QString &version = QString());

// Called with the text of every statement that creation and upgrade are
// about to run to change the database; a hook that throws stops the work
// there, as a kill would. For tests; an empty function removes it.
using SchemaStatementHook = std::function<void(const QString &sql)>;
void SetSchemaStatementHook(SchemaStatementHook hook);

// The stored schema version, trimmed; empty when Parametros has no row or a
// NULL. Throws DbError, also for a value that is not text.
QString StoredSchemaVersion(Database &db);

// The next number of an auto-numbered column that the embedded engine does
// not number itself (PedidosItens.pit_Item, inside a composite key): one more
// than the largest stored, 1 for an empty table. Throws DbError, also for
// names that neither the schema data nor the database knows.
qint64 NextIdentityValue(Database &db, const QString &table, const QString &column);

// Opens a staging database as a project open does, short of opening table
// datasets: builds the connection string, creates the file when the embedded
// engine's file is missing, opens, AtualizaEstrutura with systemVersion (the
// program's version when empty), and only then, when the schema may be
// changed, the WAL journal. Any failure is reported
// once through the sink as its own message (kind Error, {OK}); nothing
// already stored is lost. Returns whether the connection is open at the end
// (also after a failure past the opening). `newer` is cleared first and set
// for a schema newer than the program; `upToDate`, when given, receives
// AtualizaVersao's result (false after a failure).
bool OpenStaging(Database &db, const Providers &providers, const ConnectionFields &params, MessageSink &sink,
                 bool &newer, bool *upToDate = nullptr, const QString &systemVersion = QString());

// The same for a connection string of CreateStringConnection's grammar.
bool OpenStagingString(Database &db, const QString &connectionString, MessageSink &sink, bool &newer,
                       bool *upToDate = nullptr, const QString &systemVersion = QString());

} // namespace zira
