#include "library/xmlfeed.h"

#include <QIODevice>

#include <algorithm>

namespace {
// What the reader is given at a time. The reader checks the encoding of a
// piece as a whole: a byte that is not UTF-8 stops it at the start of its piece.
constexpr int kPiece = 8 * 1024;
// What is read from the file at a time.
constexpr int kRead = 4 * 1024 * 1024;
// A fence's start tag longer than this is not waited for (the reader then
// takes the element as any other).
constexpr int kLongestTag = 64 * 1024;

bool endsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }
} // namespace

XmlFeed::XmlFeed(QIODevice* device, QXmlStreamReader* reader, const QByteArray& fenceElement)
    : m_device(device), m_reader(reader), m_fenceTag("<" + fenceElement)
{
}

QXmlStreamReader::TokenType XmlFeed::next()
{
    for (;;) {
        const QXmlStreamReader::TokenType t = m_reader->readNext();
        if (t != QXmlStreamReader::Invalid || m_reader->error() != QXmlStreamReader::PrematureEndOfDocumentError)
            return t;
        if (!feed()) return t;
    }
}

bool XmlFeed::nextStartElement()
{
    while (next() != QXmlStreamReader::Invalid) {
        if (m_reader->isEndElement()) return false;
        if (m_reader->isStartElement()) return true;
    }
    return false;
}

void XmlFeed::skipElement()
{
    int depth = 1;
    while (depth && next() != QXmlStreamReader::Invalid) {
        if (m_reader->isEndElement()) --depth;
        else if (m_reader->isStartElement()) ++depth;
    }
}

bool XmlFeed::atFence() const
{
    return m_fenceUsable && m_fence >= 0 && m_pos == m_fence && m_reader->isStartElement() &&
           !m_reader->hasError() && m_reader->characterOffset() == m_charsGiven;
}

bool XmlFeed::needRaw(int bytes)
{
    if (rawSize() < bytes && !m_eof) readMore(bytes);
    return rawSize() >= bytes;
}

void XmlFeed::take(int bytes)
{
    m_pos += std::min(bytes, rawSize());
}

void XmlFeed::leaveFence()
{
    m_fence = -1;
    m_searchFrom = m_pos;
}

void XmlFeed::readMore(int minimum)
{
    if (m_pos > 0) {
        m_buf.remove(0, m_pos);
        if (m_fence >= 0) m_fence -= m_pos;
        m_searchFrom = std::max(0, m_searchFrom - m_pos);
        m_pos = 0;
    }
    const int want = std::max(minimum, kRead);
    while (!m_eof && m_buf.size() < want) {
        const int had = m_buf.size();
        m_buf.resize(want);
        const qint64 n = m_device->read(m_buf.data() + had, want - had);
        m_buf.resize(had + int(std::max<qint64>(n, 0)));
        if (n <= 0) m_eof = true;
    }
}

void XmlFeed::findFence()
{
    const int n = m_fenceTag.size();
    for (;;) {
        const int from = std::max(m_pos, m_searchFrom);
        int p = m_buf.indexOf(m_fenceTag, from);
        while (p >= 0 && p + n < m_buf.size() && !endsName(m_buf.at(p + n))) p = m_buf.indexOf(m_fenceTag, p + 1);
        if (p < 0) {
            // A tag may begin in the last few bytes: they wait for the next read.
            m_searchFrom = m_eof ? m_buf.size() : std::max(from, m_buf.size() - n);
            return;
        }
        // The tag's end, outside quoted attribute values.
        int e = -1;
        bool notTag = false;
        char quote = 0;
        for (int i = p + n; i < m_buf.size(); ++i) {
            const char c = m_buf.at(i);
            if (c == '<') {
                notTag = true; // no tag holds one, not even in a value
                break;
            }
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                e = i + 1;
                break;
            }
        }
        if (e > 0) {
            // An empty element has no content to take.
            if (m_buf.at(e - 2) != '/') m_fence = e;
            m_searchFrom = e;
            return;
        }
        if (notTag || m_eof || m_buf.size() - p > kLongestTag) {
            m_searchFrom = p + 1;
            continue;
        }
        m_searchFrom = p; // its end is still to be read
        return;
    }
}

bool XmlFeed::feed()
{
    for (;;) {
        // The reader wants more than the fence's tag: it reads the content itself.
        if (m_fence >= 0 && m_pos >= m_fence) m_fence = -1;
        if (rawSize() < kPiece && !m_eof) readMore(kPiece);
        if (m_fence < 0) findFence();
        const int end = std::min(m_fence >= 0 ? m_fence : m_searchFrom, m_pos + kPiece);
        if (end > m_pos) {
            QByteArray piece;
            piece.resize(end - m_pos);
            char* out = piece.data();
            qint64 chars = 0;
            for (const char* s = raw(); s < m_buf.constData() + end; ++s) {
                const unsigned char c = static_cast<unsigned char>(*s);
                if (c == '\r') continue; // as text mode drops them
                *out++ = char(c);
                // UTF-16 units, counted to know where the reader stands; a
                // byte sequence that is not UTF-8 leaves that unknown.
                if (m_utf8Left > 0) {
                    if (c < m_utf8Low || c > m_utf8High) m_fenceUsable = false;
                    m_utf8Low = 0x80;
                    m_utf8High = 0xBF;
                    --m_utf8Left;
                } else if (c < 0x80) {
                    ++chars;
                } else if (c >= 0xC2 && c <= 0xF4) {
                    // Two, three or four bytes; no overlong forms, surrogates
                    // or code points past U+10FFFF.
                    m_utf8Left = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
                    chars += m_utf8Left == 3 ? 2 : 1;
                    if (c == 0xE0) m_utf8Low = 0xA0;
                    else if (c == 0xED) m_utf8High = 0x9F;
                    else if (c == 0xF0) m_utf8Low = 0x90;
                    else if (c == 0xF4) m_utf8High = 0x8F;
                } else {
                    m_fenceUsable = false;
                }
            }
            piece.resize(int(out - piece.constData()));
            m_charsGiven += chars;
            m_pos = end;
            m_reader->addData(piece);
            return true;
        }
        if (m_eof && rawSize() == 0) return false;
        readMore(rawSize() + kPiece);
    }
}
