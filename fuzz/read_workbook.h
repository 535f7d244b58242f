// What the workbook fuzz targets do with a file once it is written: list
// its sheets and read every row of each. Errors are the expected outcome of
// most inputs; only a crash, a leak or a hang is a finding.
#pragma once

#include "dataset/dataset.h"
#include "sources/workbook_reader.h"

inline void ReadWholeWorkbook(const QString &path)
{
    using namespace zira;
    try {
        for (const QString &sheet : ListWorkbookSheets(path)) {
            try {
                const auto reader = OpenWorkbookReader(path, sheet);
                RecordBuffer row;
                for (int r = 0; r < reader->rowCount(); ++r) {
                    row.reset(int(reader->columns().size()));
                    reader->readRow(r, row);
                }
            } catch (const DataError &) {
            }
        }
    } catch (const DataError &) {
    }
}
