#pragma once
// The lines the player and its media workers exchange, one request and one
// answer a line:
//
//   request  <id> cover <media> <image>        answer  <id> cover <made 0|1> <length ms, -1 unknown> [<tags>]
//   request  <id> length <media>               answer  <id> length <length ms, -1 unknown> [<tags>]
//   request  <id> frame <media> <s> <w> <h>    answer  <id> frame <JPEG bytes in base64, "-" for none>
//                                                      [<second the picture shows>]
//
// <tags>, only for a file with sound and no moving picture (music): four
// fields "=<title>" "=<artist>" "=<album>" "=<track>", each escaped, "="
// alone when the file does not say. The cover of such a file is its
// embedded picture (when it has one), up to kAudioCoverSide pixels a side in
// its own proportions; any other file's is its first frame at 60 x 40.
//
// Fields are separated by one space; paths are written with every byte that
// could break a line or a field (controls, space, '%', DEL) as %XX, so any
// file name the system allows crosses intact. Plain C++: the worker is built
// without Qt.
#include <cstdint>
#include <string>
#include <vector>

namespace mediaprotocol {

inline std::string escape(const std::string& raw)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        if (c <= 0x20 || c == '%' || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// False for a field that is not a well-formed escape (a '%' without two hex
// digits, a raw control byte).
inline bool unescape(const std::string& field, std::string* out)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out->clear();
    out->reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c <= 0x20 || c == 0x7f) return false;
        if (c != '%') {
            *out += static_cast<char>(c);
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int hi = value(field[i + 1]);
        const int lo = value(field[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

inline std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t end = line.find(' ', start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Largest side of a music file's cover picture.
constexpr int kAudioCoverSide = 320;
// Longest tag text a worker sends (bytes, before escaping).
constexpr size_t kMaxTagBytes = 1024;

// Longest request line a worker reads; a longer one is refused (it cannot
// be a path the system allows, which is at most 4096 bytes, escaped thrice).
constexpr size_t kMaxRequestLine = 64 * 1024;
// Longest answer the player reads (a preview frame of a large scale).
constexpr size_t kMaxAnswerLine = 4 * 1024 * 1024;

} // namespace mediaprotocol
