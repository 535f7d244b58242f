/*
 * Keeps the database in a rolling transaction: start opens one, tick and now commit and reopen it,
 * and finish commits the last.
 */
#include "validation/periodic_commit.h"

#include "db/database.h"

namespace zira {

void PeriodicCommit::start()
{
    if (!m_db.inTransaction())
        m_db.begin();
    m_clock.start();
}

void PeriodicCommit::tick()
{
    if (m_clock.elapsed() >= 1000)
        now();
}

void PeriodicCommit::now()
{
    if (m_db.inTransaction()) {
        m_db.commit();
        m_db.begin();
    }
    m_clock.restart();
}

void PeriodicCommit::finish()
{
    if (m_db.inTransaction())
        m_db.commit();
}

} // namespace zira
