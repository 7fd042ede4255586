#pragma once
// Finding rows by name: a name and the typed text are compared after folding
// both, so that case and character width do not matter ("abc" finds "ABC"
// and the full-width "ＡＢＣ"). The typed text is split at white space into
// words, and a name is found when it holds every word.
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QVector>

namespace findtext {
// The name as compared: compatibility forms (full-width letters and digits,
// the ideographic space) replaced by their plain forms, then case folded.
// Plain ASCII takes a short way with the same result.
QString fold(const QString& text);
} // namespace findtext

class FindWords
{
public:
    FindWords() = default;
    explicit FindWords(const QString& typed);

    bool isEmpty() const { return m_words.isEmpty(); }
    const QStringList& words() const { return m_words; }
    // Whether a folded name holds every word.
    bool matches(const QString& foldedName) const
    {
        for (const QStringMatcher& m : m_matchers) {
            if (m.indexIn(foldedName) < 0) return false;
        }
        return true;
    }
    // Whether a name whose folding is only a change of letter case holds
    // every word (the comparison folds the name's letters as it goes).
    bool matchesIgnoringCase(const QChar* name, int length) const
    {
        for (const QStringMatcher& m : m_caseless) {
            if (m.indexIn(name, length) < 0) return false;
        }
        return true;
    }
    bool operator==(const FindWords& other) const { return m_words == other.m_words; }
    bool operator!=(const FindWords& other) const { return !(*this == other); }

private:
    QStringList m_words;
    QVector<QStringMatcher> m_matchers;
    QVector<QStringMatcher> m_caseless;
};
