#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <vector>

// Reads one top-level row of the library file (a <parent> element with its
// record and its <child> records) straight from the file's bytes, when it is
// written the way this program writes it: the record's elements all there, in
// order, without attributes, comments or other markup, texts in UTF-8 with
// only the five named entities. Anything else is left to the XML reader,
// which reads it by the general rules (and finds any error where it lies).
class RecordScanner
{
public:
    static constexpr int kFields = 22;
    enum Result {
        Done,     // the element was read: records() and text() hold it
        NeedMore, // the bytes end inside it
        NotPlain  // not written the plain way: the XML reader takes it
    };

    // names: the record's elements in order; maxText: the longest text
    // (UTF-16 units) taken here.
    RecordScanner(const std::array<QByteArray, kFields>& names, int maxText);

    // Reads the element that begins at begin (after any white space); on
    // Done, *after is just past its end tag.
    Result scanParent(const char* begin, const char* end, const char** after);
    // The records read: the top-level row's first, then its files.
    int records() const { return m_count; }
    const QString& text(int record, int field) const { return m_texts[size_t(record)][size_t(field)]; }

private:
    struct Cursor;
    bool record(Cursor& c, int index);
    bool field(Cursor& c, const QByteArray& name, QString* text);
    bool decode(const char* s, int n, QString* text);

    std::array<QByteArray, kFields> m_names;
    int m_maxText;
    std::vector<std::array<QString, kFields>> m_texts;
    int m_count = 0;
    QByteArray m_scratch;
};
