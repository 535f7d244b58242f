/*
 * Default edit methods of SourceReader, each refusing with a read-only DataError, and the mapping
 * of a Schema.ini column type word to a field definition.
 */
#include "sources/source_reader.h"

#include "dataset/dataset.h"

namespace zira {

namespace {
// Shared by the three default edits, so a reader that overrides none of them stays read-only;
// [[noreturn]] lets appendRow end without a return.
[[noreturn]] void ReadOnlySource()
{
    throw DataError(QStringLiteral("A fonte de dados é somente leitura."));
}
} // namespace

void SourceReader::updateRow(int, const RecordBuffer &)
{
    ReadOnlySource();
}

int SourceReader::appendRow(const RecordBuffer &)
{
    ReadOnlySource();
}

void SourceReader::deleteRow(int)
{
    ReadOnlySource();
}

FieldDef SourceField(const QString &name, const QString &typeWord, int width)
{
    FieldDef f;
    f.name = name;
    const QString w = typeWord.trimmed().toLower();
    if (w == u"text" || w == u"char") {
        f.type = FieldType::String;
        // A width of 0 or less gives 255, e.g. "Text" with width 0 is a 255-character string; the
        // other types ignore the width.
        f.size = width > 0 ? width : 255;
    } else if (w == u"byte" || w == u"short" || w == u"long" || w == u"integer") {
        f.type = FieldType::LargeInt;
    } else if (w == u"bit") {
        f.type = FieldType::Boolean;
    } else if (w == u"single" || w == u"double" || w == u"float" || w == u"currency") {
        f.type = FieldType::Float;
    } else if (w == u"datetime" || w == u"date") {
        f.type = FieldType::DateTime;
    } else if (w == u"memo" || w == u"longchar") {
        f.type = FieldType::Memo;
    } else {
        throw DataError(QStringLiteral("Tipo de coluna \"%1\" inválido para o campo %2 em Schema.ini.").arg(typeWord, name));
    }
    return f;
}

} // namespace zira
