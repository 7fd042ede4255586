#pragma once

#include <QByteArray>
#include <QXmlStreamReader>

class QIODevice;

// Hands a file to a QXmlStreamReader piece by piece, as the reader asks for
// more, so that a caller can take a stretch of the raw bytes itself instead
// of having the reader tokenize them.
//
// The pieces stop after the start tag of each element named fenceElement
// (a "fence"). When the reader has just reported that start element and holds
// nothing beyond it (atFence()), the bytes that follow are the element's
// content, and the caller may read them from raw(), skip what it took with
// take(), and give the rest back to the reader by going on with next().
//
// Carriage returns are dropped before the reader sees the bytes, as a file
// opened in text mode would; raw() shows them.
class XmlFeed
{
public:
    XmlFeed(QIODevice* device, QXmlStreamReader* reader, const QByteArray& fenceElement);

    // The reader's readNext(), readNextStartElement() and skipCurrentElement()
    // that give the reader more of the file whenever it runs out.
    QXmlStreamReader::TokenType next();
    bool nextStartElement();
    void skipElement();

    // The reader has just reported the start element of a fence and has
    // been given nothing after it.
    bool atFence() const;
    // The bytes after what the reader was given, as far as they are read
    // from the file (raw() .. raw() + rawSize()).
    const char* raw() const { return m_buf.constData() + m_pos; }
    int rawSize() const { return m_buf.size() - m_pos; }
    // Reads until at least bytes are there after raw(); false when the file
    // ends first or the read fails (rawSize() then says what there is).
    bool needRaw(int bytes);
    // The first bytes of raw() were taken by the caller: the reader will
    // not see them. Only at a fence.
    void take(int bytes);
    // The caller is done with the bytes after the fence: the reader goes on
    // from what was not taken.
    void leaveFence();

private:
    // Gives the reader its next piece; false at the end of the file.
    bool feed();
    void readMore(int minimum);
    void findFence();

    QIODevice* m_device;
    QXmlStreamReader* m_reader;
    QByteArray m_fenceTag; // "<" + the element's name
    QByteArray m_buf;
    int m_pos = 0;          // first byte not given to the reader
    int m_fence = -1;       // end of the next fence's start tag, or -1
    int m_searchFrom = 0;   // no fence starts before this
    bool m_eof = false;
    bool m_fenceUsable = true; // false once the given bytes were not plain UTF-8
    qint64 m_charsGiven = 0;   // UTF-16 units the reader was given
    int m_utf8Left = 0;        // continuation bytes still due
    unsigned char m_utf8Low = 0x80, m_utf8High = 0xBF; // the range of the next one
};
