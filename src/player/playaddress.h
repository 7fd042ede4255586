#pragma once
// Which texts the player opens, and how. The player opens two kinds of
// address only:
//  - a local absolute path (anything the file system may name: spaces,
//    non-ASCII letters, leading dashes);
//  - an https address. The cloud form "https://...?quillkey=<key>" is
//    recognised here so the decrypting stream can take it over; every other
//    https address is streamed as it is.
// Every other text (relative paths, mpv's other protocols, option-like
// texts, an error text handed over in place of an address) is refused.
#include <QString>

namespace player {

enum class AddressKind { Refused, LocalFile, HttpsStream, CloudStream };

struct PlayAddress
{
    AddressKind kind = AddressKind::Refused;
    // What the decoder opens: the cleaned absolute path, or the https address
    // (for a cloud stream without its quillkey item).
    QString target;
    // The cloud stream's key description (value of "quillkey"), else empty.
    QString key;
};

PlayAddress classifyPlayAddress(const QString& text);

// True for "https://...?quillkey=<key>" with a non-empty key.
bool isCloudStreamAddress(const QString& text);

// The text with any query and credentials removed, for diagnostics: stream
// keys never reach a log.
QString redactedAddress(const QString& text);

} // namespace player
