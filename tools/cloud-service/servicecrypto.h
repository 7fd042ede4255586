#pragma once
// Cryptography of the reference service: the request envelope (AES-128-GCM,
// base64 of nonce | cipher text | tag), the "enc1" stream cipher
// (AES-128-CTR, counter = byte offset / 16), MD5, random keys and the
// self-signed certificate.
#include <cstdint>
#include <string>

namespace svc {

std::string base64(const std::string& bytes);
bool unbase64(const std::string& text, std::string* out);
std::string hex(const std::string& bytes);
bool unhex(const std::string& text, std::string* out);
std::string md5Hex(const std::string& data);
std::string sha256(const std::string& data);
std::string randomBytes(size_t n);

std::string envelopeEncrypt(const std::string& plain, const std::string& key);
// False on a malformed or tampered text or a wrong key.
bool envelopeDecrypt(const std::string& text, const std::string& key, std::string* plain);

// XORs `len` bytes at `data` with the key stream of the file at byte `offset`.
bool enc1Apply(const std::string& key16, uint64_t offset, unsigned char* data, size_t len);

// What a self-signed certificate names and when it is valid (seconds from
// now); by default the service's own: 127.0.0.1 and localhost, from an hour
// ago for 825 days.
struct CertificateSpec
{
    std::string commonName = "Quill reference service";
    std::string subjectAltName = "IP:127.0.0.1,DNS:localhost";
    long notBefore = -3600;
    long notAfter = 60L * 60 * 24 * 825;
};

// Writes a self-signed certificate (EC P-256, a trust anchor of its own)
// and its private key as PEM files.
bool makeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               std::string* error, const CertificateSpec& spec = CertificateSpec());

} // namespace svc
