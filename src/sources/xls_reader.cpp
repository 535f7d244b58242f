// xls (BIFF in a compound file) through FreeXL, which decodes the text to
// UTF-8 and tells dates from numbers by the cells' formats.
//
// FreeXL 1.0.6 trusts the lengths written in the file (a damaged file makes
// it read past its buffers), leaks on some of them, and counts dates one day
// at a time in a calendar where every fourth year is a leap year. So it runs
// in a child process that hands back the cells through a pipe: a crash there
// is a damaged file here, and a child that takes longer than kTimeoutSeconds
// is stopped. Its dates are turned back into serial numbers by its own
// calendar and then read correctly (2100-03-01 is not its 2100-02-29).
// FreeXL reports a boolean cell as the integer 0 or 1, so an xls column of
// booleans reads as text "1"/"0"; an error cell reads as empty.
#include "sources/workbook_formats.h"

#include <QElapsedTimer>
#include <QFile>

#include <freexl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Present only in sanitizer builds (the fuzz targets): a FreeXL crash in the
// child is contained here, so it is neither reported nor taken for the
// parent's by the fuzzer.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));
extern "C" void __sanitizer_set_report_path(const char *) __attribute__((weak));

namespace zira::workbook {

namespace {

constexpr int kTimeoutSeconds = 120;

QString FreeXlMessage(int code)
{
    QString what;
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: what = QStringLiteral("o arquivo não existe ou não pode ser aberto"); break;
    case FREEXL_INSUFFICIENT_MEMORY: what = QStringLiteral("memória insuficiente"); break;
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        what = QStringLiteral("a estrutura do arquivo composto está corrompida");
        break;
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: what = QStringLiteral("o arquivo termina antes do esperado"); break;
    case FREEXL_BIFF_INVALID_BOF: what = QStringLiteral("um registro BIFF é inválido"); break;
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: what = QStringLiteral("a tabela de textos está corrompida"); break;
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        what = QStringLiteral("não há pasta de trabalho no arquivo (protegido por senha?)");
        break;
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
    case FREEXL_BIFF_UNSELECTED_SHEET: what = QStringLiteral("a planilha não existe no arquivo"); break;
    case FREEXL_INVALID_CHARACTER: what = QStringLiteral("um texto tem caracteres inválidos"); break;
    case FREEXL_UNSUPPORTED_CHARSET: what = QStringLiteral("o código de página do arquivo não é suportado"); break;
    case FREEXL_ILLEGAL_CELL_ROW_COL: what = QStringLiteral("uma célula está fora da planilha"); break;
    case FREEXL_ILLEGAL_RK_VALUE: what = QStringLiteral("um valor numérico está corrompido"); break;
    case FREEXL_CRAFTED_FILE: what = QStringLiteral("o arquivo está gravemente corrompido"); break;
    default: what = QStringLiteral("erro desconhecido"); break;
    }
    return QStringLiteral("%1 (FreeXL, código %2)").arg(what).arg(code);
}

// What the child sends: tagged records, little-endian as the machine is.
enum Tag : char {
    kFailed = 'E',   // int32 FreeXL code
    kPassword = 'P', // the workbook is encrypted
    kName = 'N',     // text: a sheet name
    kDateMode = 'M', // int32: 1900 or 1904
    kCell = 'C',     // uint32 row, uint16 column, uint8 FreeXL type, then int32, double or text
    kEnd = 'Z',
};

class ChildOutput {
public:
    void tag(Tag t) { m_bytes.push_back(char(t)); }
    template <typename T>
    void put(T value)
    {
        m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    void text(const char *s)
    {
        const quint32 n = s ? quint32(std::strlen(s)) : 0;
        put(n);
        m_bytes.append(s ? s : "", n);
    }
    const std::string &bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

class ChildInput {
public:
    explicit ChildInput(const QByteArray &bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    template <typename T>
    bool get(T *value)
    {
        if (m_bytes.size() - m_pos < qsizetype(sizeof(T)))
            return false;
        std::memcpy(value, m_bytes.constData() + m_pos, sizeof(T));
        m_pos += qsizetype(sizeof(T));
        return true;
    }
    bool text(const char **s, quint32 *length)
    {
        if (!get(length) || m_bytes.size() - m_pos < qsizetype(*length))
            return false;
        *s = m_bytes.constData() + m_pos;
        m_pos += qsizetype(*length);
        return true;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

// Opens the file in the child; false (the failure written) when FreeXL refuses it.
bool ChildOpen(const char *path, bool infoOnly, const void **handle, ChildOutput &out)
{
    const int rc = infoOnly ? freexl_open_info(path, handle) : freexl_open(path, handle);
    if (rc != FREEXL_OK) {
        out.tag(kFailed);
        out.put<qint32>(rc);
        return false;
    }
    unsigned int password = 0;
    if (freexl_get_info(*handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        out.tag(kPassword);
        return false;
    }
    return true;
}

void ChildListSheets(const char *path, ChildOutput &out)
{
    const void *handle = nullptr;
    if (ChildOpen(path, true, &handle, out)) {
        unsigned int count = 0;
        int rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned int i = 0; rc == FREEXL_OK && i < count && i < 0xFFFF; ++i) {
            const char *name = nullptr;
            rc = freexl_get_worksheet_name(handle, (unsigned short)i, &name);
            if (rc == FREEXL_OK) {
                out.tag(kName);
                out.text(name);
            }
        }
        if (rc != FREEXL_OK) {
            out.tag(kFailed);
            out.put<qint32>(rc);
        }
    }
    if (handle)
        freexl_close(handle);
    out.tag(kEnd);
}

void ChildReadSheet(const char *path, int index, ChildOutput &out)
{
    const void *handle = nullptr;
    if (ChildOpen(path, false, &handle, out)) {
        unsigned int mode = FREEXL_BIFF_DATEMODE_1900;
        freexl_get_info(handle, FREEXL_BIFF_DATEMODE, &mode);
        out.tag(kDateMode);
        out.put<qint32>(qint32(mode));
        unsigned int rows = 0;
        unsigned short columns = 0;
        int rc = freexl_select_active_worksheet(handle, (unsigned short)index);
        if (rc == FREEXL_OK)
            rc = freexl_worksheet_dimensions(handle, &rows, &columns);
        for (unsigned int r = 0; rc == FREEXL_OK && r < rows && r < kMaxRows; ++r) {
            for (unsigned short c = 0; rc == FREEXL_OK && c < columns; ++c) {
                FreeXL_CellValue v;
                rc = freexl_get_cell_value(handle, r, c, &v);
                if (rc != FREEXL_OK || v.type == FREEXL_CELL_NULL)
                    continue;
                out.tag(kCell);
                out.put<quint32>(r);
                out.put<quint16>(c);
                out.put<quint8>(v.type);
                if (v.type == FREEXL_CELL_INT)
                    out.put<qint32>(v.value.int_value);
                else if (v.type == FREEXL_CELL_DOUBLE)
                    out.put<double>(v.value.double_value);
                else
                    out.text(v.value.text_value);
            }
        }
        if (rc != FREEXL_OK) {
            out.tag(kFailed);
            out.put<qint32>(rc);
        }
    }
    if (handle)
        freexl_close(handle);
    out.tag(kEnd);
}

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Runs `work` on the file in a child process and returns what it wrote. The
// child touches neither Qt nor anything the parent's other threads may hold
// but malloc, which survives fork.
QByteArray RunIsolated(const QString &path, const std::function<void(const char *, ChildOutput &)> &work)
{
    const QByteArray name = QFile::encodeName(path);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        Fail(path, QString::fromLocal8Bit(std::strerror(err)));
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(nullptr);
        if (__sanitizer_set_report_path)
            __sanitizer_set_report_path("/dev/null");
        ChildOutput out;
        work(name.constData(), out);
        _exit(WriteAll(fds[1], out.bytes().data(), out.bytes().size()) ? 0 : 1);
    }
    ::close(fds[1]);

    QByteArray result;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    char buffer[1 << 16];
    for (;;) {
        const qint64 left = qint64(kTimeoutSeconds) * 1000 - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p {fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        Fail(path, QStringLiteral("a leitura passou de %1 segundos e foi interrompida").arg(kTimeoutSeconds));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !result.endsWith(char(kEnd)))
        Fail(path, QStringLiteral("o arquivo está corrompido (o leitor de xls parou sem concluir)"));
    return result;
}

void CheckStatus(const QString &path, ChildInput &in, char tag)
{
    if (tag == kFailed) {
        qint32 code = 0;
        in.get(&code);
        Fail(path, FreeXlMessage(code));
    }
    if (tag == kPassword)
        Fail(path, QStringLiteral("a pasta de trabalho está protegida por senha"));
}

// Days since 1 January of year 1 in FreeXL's calendar, where every fourth
// year has a 29 February.
qint64 FreeXlDayNumber(qint64 y, int m, int d)
{
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = y % 4 == 0;
    return 365 * (y - 1) + (y - 1) / 4 + before[m - 1] + (leap && m > 2 ? 1 : 0) + d;
}

// FreeXL's text of a date cell ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or
// "HH:MM:SS") as OLE days. The date part goes back to the serial number
// FreeXL counted from (day 1 is 1900-01-01, or 1904-01-02 in the 1904
// system), which then reads as Excel means it.
bool OleDaysFromText(const char *text, int type, bool date1904, double *days)
{
    long long y = 0;
    int mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (type == FREEXL_CELL_TIME) {
        if (std::sscanf(text, "%d:%d:%d", &h, &mi, &s) != 3)
            return false;
    } else if (type == FREEXL_CELL_DATE) {
        if (std::sscanf(text, "%lld-%d-%d", &y, &mo, &d) != 3)
            return false;
    } else if (std::sscanf(text, "%lld-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return false;
    }
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    const double time = (h * 3600 + mi * 60 + s) / 86400.0;
    if (type == FREEXL_CELL_TIME) {
        *days = time; // a time of day, on OLE day 0
        return true;
    }
    if (y < 1900 || y > 100000 || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    const qint64 serial =
        FreeXlDayNumber(y, mo, d) - (date1904 ? FreeXlDayNumber(1904, 1, 2) : FreeXlDayNumber(1900, 1, 1)) + 1;
    return OleDaysFromSerial(double(serial) + time, date1904, days);
}

} // namespace

QStringList XlsSheetNames(const QString &path)
{
    const QByteArray bytes = RunIsolated(path, ChildListSheets);
    ChildInput in(bytes);
    QStringList names;
    char tag = 0;
    while (in.get(&tag) && tag != kEnd) {
        CheckStatus(path, in, tag);
        const char *name = nullptr;
        quint32 length = 0;
        if (tag != kName || !in.text(&name, &length))
            Fail(path, QStringLiteral("resposta inválida do leitor de xls"));
        names.append(QString::fromUtf8(name, length));
    }
    return names;
}

SheetCells ReadXlsSheet(const QString &path, int index)
{
    const QByteArray bytes =
        RunIsolated(path, [index](const char *name, ChildOutput &out) { ChildReadSheet(name, index, out); });
    ChildInput in(bytes);
    SheetCells cells;
    bool date1904 = false;
    char tag = 0;
    while (in.get(&tag) && tag != kEnd) {
        CheckStatus(path, in, tag);
        if (tag == kDateMode) {
            qint32 mode = 0;
            in.get(&mode);
            date1904 = mode == FREEXL_BIFF_DATEMODE_1904;
            continue;
        }
        quint32 row = 0;
        quint16 column = 0;
        quint8 type = 0;
        if (tag != kCell || !in.get(&row) || !in.get(&column) || !in.get(&type))
            Fail(path, QStringLiteral("resposta inválida do leitor de xls"));
        if (type == FREEXL_CELL_INT) {
            qint32 v = 0;
            in.get(&v);
            cells.addNumber(row, column, v);
            continue;
        }
        if (type == FREEXL_CELL_DOUBLE) {
            double v = 0;
            in.get(&v);
            cells.addNumber(row, column, v);
            continue;
        }
        const char *text = nullptr;
        quint32 length = 0;
        if (!in.text(&text, &length))
            Fail(path, QStringLiteral("resposta inválida do leitor de xls"));
        double days = 0;
        const bool date = type == FREEXL_CELL_DATE || type == FREEXL_CELL_DATETIME || type == FREEXL_CELL_TIME;
        if (date && OleDaysFromText(QByteArray(text, length).constData(), type, date1904, &days))
            cells.addDate(row, column, days);
        else
            cells.addText(row, column, text, length);
    }
    return cells;
}

} // namespace zira::workbook
