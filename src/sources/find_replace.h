// Find & replace over the open source, headless: the dialog (TFindReplace)
// collects the options and calls RunSearch. The selection is evaluated here,
// never by building query text from what the user typed.
#pragma once

#include <QString>

namespace zira {

class Dataset;
class MessageSink;

enum class SearchAction { Find, Replace, ReplaceAll };

struct SearchOptions {
    QString word;        // the text looked for
    QString replacement; // the text put in its place
    bool wholeWord = false; // whole field: the field equals the text
    bool matchCase = true;  // letter case must match
    int field = -1;         // the one field searched, by index; -1: every field
};

struct SearchOutcome {
    bool found = false;      // the selection held a record (the dialog then closes)
    bool stoppedOnHit = false; // Find / Replace: the record now current
    int recordsChanged = 0;  // records posted with a replacement
    int recordsRefused = 0;  // records whose post was refused (skipped)
};

// Runs a search on `source` from its current record:
// - the selection: records where the chosen field (or any field) contains
//   the text, or equals it with wholeWord; text compared with or without
//   letter case (Unicode case folding), "%", "_" and "[" taken literally.
//   Non-text fields are compared by value with the text converted to their
//   kind; a field the text does not convert to is left out.
// - nothing selected: "Nenhuma ocorrência encontrada!" through the sink.
// - the walk starts at the current record (ReplaceAll, or a cursor past the
//   end of a source not at its first record, start at the first record) and
//   makes one full pass at most. Find and Replace in the field mode stop at
//   a record equal in every field to the first selected one (NULL equals
//   NULL); otherwise a hit is a record that holds the text.
// - Replace and ReplaceAll replace, in each field of a hit that matches, the
//   first occurrence (or the whole value with wholeWord) by the replacement
//   as typed, converted to the field's kind; a refused post skips that record.
// Errors go to the sink with their own message.
SearchOutcome RunSearch(Dataset &source, const SearchOptions &options, SearchAction action, MessageSink *sink);

} // namespace zira
