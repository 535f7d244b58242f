// Advisory locks between processes of this program (flock on a small file
// beside the project files): one process per open project, and short
// exclusive use of the project registry while it is read and rewritten.
// The kernel drops a lock when its process ends, crashed or not.
#pragma once

#include <QString>

namespace zira {

class FileLock {
public:
    // Holds nothing.
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    enum class Wait { No, Yes };

    // Takes the exclusive lock of `path`, creating the file (mode 0600) when
    // missing. With Wait::No a lock held elsewhere (another process, or
    // another FileLock of this one) fails at once with `busy` set; with
    // Wait::Yes it waits for it. Any other failure sets `error` (the
    // system's reason). The result isHeld() on success only.
    static FileLock acquire(const QString &path, Wait wait, bool *busy = nullptr, QString *error = nullptr);

    bool isHeld() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // Lets the lock go; nothing to do when none is held.
    void release();
    // Removes the lock file, then lets the lock go: for a project that is
    // deleted. A process that was waiting for the old file notices that it
    // is gone and takes a fresh one.
    void removeAndRelease();

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace zira
