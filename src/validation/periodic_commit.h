// The run's commits of the staging writes: about once a second, so a killed
// run loses at most the last second and the random index pages are written
// once per batch. The staging benchmark commits through it as the run does.
#pragma once

#include <QElapsedTimer>

namespace zira {

class Database;

class PeriodicCommit {
public:
    explicit PeriodicCommit(Database &db) : m_db(db) {}
    // Opens a transaction unless one is open, and starts the second.
    void start();
    // Commits and goes on in a new transaction once the second has passed.
    void tick();
    // Commits what was posted so far and goes on in a new transaction.
    void now();
    // Commits the open transaction, if any.
    void finish();

private:
    Database &m_db;
    QElapsedTimer m_clock;
};

} // namespace zira
