// A short exclusive lock of a folder between processes of this program
// (flock on the folder itself, so no lock file is left in a customer's
// folder): held while a file in it that others change too (Schema.ini) is
// read, changed and rewritten, or while a run chooses a free name there and
// writes it. The kernel drops the lock when the process ends, crashed or not.
#pragma once

#include <QString>

namespace zira {

class ExclusiveLock {
public:
    ExclusiveLock() = default;
    ~ExclusiveLock() { release(); }
    ExclusiveLock(ExclusiveLock &&other) noexcept;
    ExclusiveLock &operator=(ExclusiveLock &&other) noexcept;
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

    // Waits for the lock of `folder`. A folder this process holds already
    // is taken again at once (the archive writes its Schema.ini section
    // while its folder is held): the core works on one thread. Fails, with
    // the system's reason in `error`, when the folder cannot be opened.
    static ExclusiveLock acquire(const QString &folder, QString *error = nullptr);

    bool isHeld() const { return m_key != nullptr; }
    void release();

    struct Held; // the process's one descriptor of a held folder

private:
    Held *m_key = nullptr;
};

} // namespace zira
