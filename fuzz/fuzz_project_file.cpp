// Reads arbitrary bytes as a project file. Storing what was read must leave
// the file byte for byte; storing settings changed by the first byte must
// read back as them, and leave the keys it did not change as they were.
// Seeds: tests/fixtures/project
#include "project/project_file.h"
#include "settings/ini_file.h"
#include "zir/catalogue.h"

#include <cstdio>
#include <cstdlib>

using namespace zira;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_project_file: %s\n", what);
        std::abort();
    }
}

const QString kProgramFolder = QStringLiteral("/opt/zira");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned sel = data[0];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    IniFile ini = IniFile::fromBytes(input);
    const ProjectSettings read = ReadProjectSettings(ini, kProgramFolder);
    QString error;
    check(StoreProjectSettings(ini, read, kProgramFolder, &error), "what was read cannot be stored");
    check(!ini.isModified() && ini.toBytes() == input, "storing what was read changed the file");

    ProjectSettings changed = read;
    if (sel & 1)
        changed.KPX.Make = !changed.KPX.Make;
    if (sel & 2)
        changed.Web.Id = QStringLiteral("cliente ação;[x]=y");
    if (sel & 4)
        changed.SZIR.Engine = (sel & 8) ? EngineChoice::None : EngineChoice::MySQL;
    if (sel & 16)
        changed.Project.Folder = kProgramFolder;
    const QStringList tables = ImportTargetTables();
    if ((sel & 32) && !tables.isEmpty()) {
        TableSettings &t = changed.Tables[tables.at((sel >> 6) % tables.size())];
        t.CodbarAuto = !t.CodbarAuto;
        t.CodbarStart = QStringLiteral("7890000000001");
    }
    if (!StoreProjectSettings(ini, changed, kProgramFolder, &error))
        return 0;
    const IniFile back = IniFile::fromBytes(ini.toBytes());
    check(ReadProjectSettings(back, kProgramFolder) == changed, "stored settings read back otherwise");
    return 0;
}
