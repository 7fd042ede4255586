#pragma once
// Which texts the player opens, and how. The player opens two kinds of
// address only:
//  - a local absolute path (anything the file system may name: spaces,
//    non-ASCII letters, leading dashes);
//  - an https address. The cloud form "https://...?quillkey=<key>" is
//    recognised here so the decrypting stream can take it over; every other
//    https address is streamed as it is;
//  - an http address the user named (streamed as it is; what the stream
//    itself names is still read over https or from files only, and a cloud
//    key never goes out over plain http).
// Every other text (relative paths, mpv's other protocols, option-like
// texts, an error text handed over in place of an address) is refused.
#include <QString>

namespace player {

enum class AddressKind { Refused, LocalFile, HttpsStream, HttpStream, CloudStream };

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
// True for an http or https address streamed as it is (not a cloud stream).
bool isWebStreamAddress(const QString& text);

// The text with any query and credentials removed, for diagnostics: stream
// keys never reach a log.
QString redactedAddress(const QString& text);

} // namespace player
