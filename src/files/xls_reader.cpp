// xls (BIFF in a compound file) through FreeXL, which decodes the text to
// UTF-8 and tells dates from numbers by the cells' formats. FreeXL reports a
// boolean cell as the integer 0 or 1, so an xls column of booleans reads as
// text "1"/"0"; an error cell reads as empty.
#include "files/workbook_cells.h"

#include <QFile>

#include <freexl.h>

#include <cstdio>
#include <cstring>

namespace zira::workbook {

namespace {

// Turns a FreeXL return code into a Portuguese reason for the user. All compound-file structure
// codes share one message, and unknown codes read "erro desconhecido". The numeric code is always
// appended, so causes that share a message can still be told apart.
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

// Owns a FreeXL handle: FreeXL wants freexl_close even after a failed open.
class XlsFile {
public:
    // `infoOnly` picks freexl_open_info, which is enough for listing sheet names, or the full
    // freexl_open needed to read cells. A failed open goes to `check` before anything else uses
    // the handle.
    XlsFile(const QString &path, bool infoOnly) : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        const int rc = infoOnly ? freexl_open_info(name.constData(), &m_handle) : freexl_open(name.constData(), &m_handle);
        check(rc);
        unsigned int password = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK
            && password == FREEXL_BIFF_OBFUSCATED)
            Fail(m_path, QStringLiteral("a pasta de trabalho está protegida por senha"));
    }
    ~XlsFile()
    {
        if (m_handle)
            freexl_close(m_handle);
    }
    XlsFile(const XlsFile &) = delete;
    XlsFile &operator=(const XlsFile &) = delete;

    // Every FreeXL call in this reader goes through here, so any code other than FREEXL_OK is
    // reported with this file's path.
    void check(int rc) const
    {
        if (rc != FREEXL_OK)
            Fail(m_path, FreeXlMessage(rc));
    }

    QStringList sheetNames() const
    {
        unsigned int count = 0;
        check(freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count));
        QStringList names;
        // FreeXL takes sheet indexes as unsigned short, so the loop stops at 0xFFFF. A null name
        // becomes an empty entry, which keeps each name's position equal to its sheet index.
        for (unsigned int i = 0; i < count && i < 0xFFFF; ++i) {
            const char *name = nullptr;
            check(freexl_get_worksheet_name(m_handle, (unsigned short)i, &name));
            names.append(QString::fromUtf8(name ? name : ""));
        }
        return names;
    }

    const void *handle() const { return m_handle; }

private:
    QString m_path;
    const void *m_handle = nullptr;
};

// FreeXL's text of a date cell ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or
// "HH:MM:SS") as OLE days. Excel's 29 February 1900 falls on the 28th, as
// in the xlsx reader.
bool OleDaysFromText(const char *text, int type, double *days)
{
    // Time-only cells are put on 1899-12-30, day zero of the OLE count, so their result carries
    // only the time of day.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (type == FREEXL_CELL_TIME) {
        if (std::sscanf(text, "%d:%d:%d", &h, &mi, &s) != 3)
            return false;
        y = 1899, mo = 12, d = 30;
    } else if (type == FREEXL_CELL_DATE) {
        if (std::sscanf(text, "%d-%d-%d", &y, &mo, &d) != 3)
            return false;
    } else if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return false;
    }
    // QDate rejects that day, so without this shift the cell would fall back to text instead of a
    // date.
    if (y == 1900 && mo == 2 && d == 29)
        d = 28;
    const QDate date(y, mo, d);
    if (!date.isValid() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    *days = OleDaysFrom(date, h * 3600 + mi * 60 + s);
    return true;
}

} // namespace

QStringList XlsSheetNames(const QString &path)
{
    return XlsFile(path, true).sheetNames();
}

SheetCells ReadXlsSheet(const QString &path, int index)
{
    // `index` is cast to unsigned short. A sheet FreeXL does not have comes back as an error code,
    // and `check` reports it.
    XlsFile file(path, false);
    file.check(freexl_select_active_worksheet(file.handle(), (unsigned short)index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    file.check(freexl_worksheet_dimensions(file.handle(), &rows, &columns));
    SheetCells cells;
    // Rows are capped at kMaxRows, and anything beyond is silently dropped. Columns need no cap
    // because FreeXL reports them as unsigned short. Every position is fetched, and the default
    // branch skips empty, error and other unhandled cell types.
    for (unsigned int r = 0; r < rows && r < kMaxRows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            file.check(freexl_get_cell_value(file.handle(), r, c, &v));
            switch (v.type) {
            case FREEXL_CELL_INT:
                cells.addNumber(r, c, v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                cells.addNumber(r, c, v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                // Text arrives as UTF-8 bytes, so its length is the byte count from strlen. A null
                // text adds no cell.
                if (v.value.text_value)
                    cells.addText(r, c, v.value.text_value, qsizetype(std::strlen(v.value.text_value)));
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                if (!v.value.text_value)
                    break;
                double days = 0;
                // A date text that does not parse, or has an out-of-range field, is kept as the
                // cell's text rather than lost.
                if (OleDaysFromText(v.value.text_value, v.type, &days))
                    cells.addDate(r, c, days);
                else
                    cells.addText(r, c, v.value.text_value, qsizetype(std::strlen(v.value.text_value)));
                break;
            }
            default:
                break;
            }
        }
    }
    return cells;
}

} // namespace zira::workbook
