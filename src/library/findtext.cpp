/*
 * Folds names and typed text so they compare without case or width, and turns a typed text into
 * the distinct folded words that a name must all hold, each kept with an exact matcher and a
 * caseless one.
 */
#include "library/findtext.h"

#include <QRegularExpression>

#include <algorithm>

namespace findtext {

QString fold(const QString& text)
{
    const int n = text.size();
    const QChar* in = text.constData();
    int i = 0;
    while (i < n && in[i].unicode() < 0x80) ++i;
    if (i < n) return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString out(n, Qt::Uninitialized);
    QChar* o = out.data();
    for (i = 0; i < n; ++i) {
        const ushort c = in[i].unicode();
        // ASCII only lowers A to Z, so "AbC1" becomes "abc1"; other ASCII units stay as they are.
        o[i] = QChar(ushort(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    return out;
}

} // namespace findtext

FindWords::FindWords(const QString& typed)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList parts = findtext::fold(typed).split(space, Qt::SkipEmptyParts);
    for (const QString& w : parts) {
        // Duplicates are dropped after folding: "a A" folds to "a a" and keeps one "a".
        if (m_words.contains(w)) continue;
        m_words.append(w);
    }
    // Longer words first: they rule most names out at once.
    std::stable_sort(m_words.begin(), m_words.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    m_matchers.reserve(m_words.size());
    m_caseless.reserve(m_words.size());
    for (const QString& w : qAsConst(m_words)) {
        m_matchers.append(QStringMatcher(w, Qt::CaseSensitive));
        m_caseless.append(QStringMatcher(w, Qt::CaseInsensitive));
    }
}
