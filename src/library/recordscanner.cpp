/*
 * Parses one <parent> element straight from a byte range, expecting exactly the layout the program
 * writes: the parent's <info> record, then a <child> element that is either empty or holds further
 * <info> records. A Cursor walks the bytes and notes in ranOut whether a test failed only because
 * the bytes ended, which makes scanParent report NeedMore instead of NotPlain. record() fills one
 * row of m_texts per <info>, field() takes each named element in m_names order, and decode() turns
 * its text into a QString, refusing anything that is not plain XML text.
 */
#include "library/recordscanner.h"

#include <cstring>

struct RecordScanner::Cursor
{
    const char* p;
    const char* end;
    bool ranOut = false;

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    }
    // Sets ranOut only when fewer than n bytes remain, so a mismatch with enough bytes left counts
    // as NotPlain and a short buffer counts as NeedMore.
    bool has(int n)
    {
        if (end - p >= n) return true;
        ranOut = true;
        return false;
    }
    bool startsWith(const char* s, int n) { return has(n) && std::memcmp(p, s, size_t(n)) == 0; }
    bool take(const char* s, int n)
    {
        if (!startsWith(s, n)) return false;
        p += n;
        return true;
    }
    // The length comes from the literal without its terminating zero: take("<info>") compares 6
    // bytes.
    template <int N>
    bool take(const char (&s)[N]) { return take(s, N - 1); }
    template <int N>
    bool startsWith(const char (&s)[N]) { return startsWith(s, N - 1); }
};

RecordScanner::RecordScanner(const std::array<QByteArray, kFields>& names, int maxText)
    : m_names(names), m_maxText(maxText)
{
}

RecordScanner::Result RecordScanner::scanParent(const char* begin, const char* end, const char** after)
{
    Cursor c{begin, end};
    // m_texts is not cleared, so the strings from earlier scans are reused; only the first m_count
    // rows are reported.
    m_count = 0;
    auto fail = [&c] { return c.ranOut ? NeedMore : NotPlain; };
    c.skipSpace();
    if (!c.take("<parent>")) return fail();
    c.skipSpace();
    if (!record(c, 0)) return fail();
    c.skipSpace();
    if (!c.take("<child")) return fail();
    // "<child/>" is a row without files; otherwise records follow until "</child>", each stored at
    // index m_count, so the files become records 1, 2 and so on.
    if (!c.take("/>")) {
        if (c.ranOut || !c.take(">")) return fail();
        for (;;) {
            c.skipSpace();
            if (c.take("</child>")) break;
            // If "</child>" failed only because the bytes ended, ranOut is set and the result is
            // NeedMore.
            if (c.ranOut || !record(c, m_count)) return fail();
        }
    }
    c.skipSpace();
    if (!c.take("</parent>")) return fail();
    *after = c.p;
    return Done;
}

bool RecordScanner::record(Cursor& c, int index)
{
    if (!c.take("<info>")) return false;
    if (size_t(index) >= m_texts.size()) m_texts.resize(size_t(index) + 1);
    std::array<QString, kFields>& texts = m_texts[size_t(index)];
    for (int f = 0; f < kFields; ++f) {
        c.skipSpace();
        if (!field(c, m_names[size_t(f)], &texts[size_t(f)])) return false;
    }
    c.skipSpace();
    if (!c.take("</info>")) return false;
    // m_count grows only once a whole record has been read.
    m_count = index + 1;
    return true;
}

bool RecordScanner::field(Cursor& c, const QByteArray& name, QString* text)
{
    const int n = name.size();
    // has(1) makes sure a byte follows the name, so "<name/>" can be told from "<name>"; a longer
    // name that shares the prefix, such as "<titles>" for "title", then fails the '>' test.
    if (!c.take("<") || !c.take(name.constData(), n) || !c.has(1)) return false;
    if (*c.p == '/') {
        if (!c.take("/>")) return false;
        text->truncate(0);
        return true;
    }
    if (*c.p != '>') return false;
    ++c.p;
    const char* s = c.p;
    // The text runs to the next '<'. When there is none before end, the element may go on past the
    // buffer, so the result is NeedMore.
    const char* lt = static_cast<const char*>(std::memchr(s, '<', size_t(c.end - s)));
    if (!lt) {
        c.ranOut = true;
        return false;
    }
    if (!decode(s, int(lt - s), text)) return false;
    c.p = lt;
    return c.take("</") && c.take(name.constData(), n) && c.take(">");
}

bool RecordScanner::decode(const char* s, int n, QString* text)
{
    // The fast path widens each byte to one QChar. It excludes '\r' (which must be dropped), bytes
    // from 0x80 (UTF-8), '&' (entities) and '>' (the "]]>" test).
    bool plainAscii = true;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20) {
            // Other control characters are not XML.
            if (c != '\t' && c != '\n' && c != '\r') return false;
            if (c == '\r') plainAscii = false;
        } else if (c >= 0x80 || c == '&' || c == '>') {
            plainAscii = false;
        }
    }
    if (plainAscii) {
        // In ASCII one byte is one UTF-16 unit, so n is the length that is checked against
        // m_maxText.
        if (n > m_maxText) return false;
        text->resize(n);
        QChar* out = text->data();
        for (int i = 0; i < n; ++i) out[i] = QChar(ushort(static_cast<unsigned char>(s[i])));
        return true;
    }
    // Carriage returns dropped (as the file is read in text mode), the named
    // entities resolved, then the UTF-8 checked strictly.
    m_scratch.resize(n);
    char* const first = m_scratch.data();
    char* out = first;
    for (int i = 0; i < n;) {
        if (s[i] == '\r') {
            ++i;
            continue;
        }
        // Only a literal '>' is tested, so "]]&gt;" passes. Because carriage returns are dropped
        // first, "]]\r>" is refused.
        if (s[i] == '>' && out - first >= 2 && out[-1] == ']' && out[-2] == ']') return false; // "]]>" is not XML text
        if (s[i] != '&') {
            *out++ = s[i++];
            continue;
        }
        static const struct { const char* name; int size; char c; } entities[] = {
            {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
        bool known = false;
        for (const auto& e : entities) {
            // n - i >= e.size keeps the compare inside the text. Any other '&', such as a numeric
            // reference, fails decode, and the row goes to the XML reader as NotPlain.
            if (n - i >= e.size && std::memcmp(s + i, e.name, size_t(e.size)) == 0) {
                *out++ = e.c;
                i += e.size;
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    const int size = int(out - m_scratch.constData());
    const unsigned char* u = reinterpret_cast<const unsigned char*>(m_scratch.constData());
    int units = 0;
    for (int i = 0; i < size;) {
        const unsigned char c = u[i];
        if (c < 0x80) {
            ++i;
            ++units;
            continue;
        }
        int more;
        unsigned cp;
        // Lead bytes 0xC0, 0xC1 and 0xF5 and above are refused. For example, "é" is C3 A9: more is
        // 1 and cp is (0x03 << 6) | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // This is true when fewer than more continuation bytes follow the lead byte.
        if (size - i <= more) return false;
        for (int k = 1; k <= more; ++k) {
            if ((u[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (u[i + k] & 0x3F);
        }
        // No overlong forms, surrogates, U+FFFE/U+FFFF or code points past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        // Four-byte forms are code points from U+10000, which take a surrogate pair in UTF-16.
        units += more == 3 ? 2 : 1;
        i += more + 1;
    }
    if (units > m_maxText) return false;
    *text = QString::fromUtf8(m_scratch.constData(), size);
    return true;
}
