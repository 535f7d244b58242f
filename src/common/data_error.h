// The error every layer throws for a failure the user is to read: a database
// error, a file that cannot be read or written, a field that does not exist.
#pragma once

#include <QString>

#include <stdexcept>

namespace zira {

// A dataset operation that failed, or a file that could not be read or
// written. The message is the user's (Portuguese, or the driver's own text).
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace zira
