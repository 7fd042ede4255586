/*
 * Wraps OpenSSL for the service's byte-level cryptography: base64 and hex codecs, MD5 and SHA-256
 * digests, random bytes, an AES-128-GCM envelope, an AES-128-CTR stream positioned by file offset,
 * and a writer for a self-signed EC certificate. Strings here carry raw bytes, not text. The
 * envelope functions serialize through the base64 pair, and the certificate serial comes from
 * randomBytes. Each cipher function creates its own context through Ctx, so calls share no state
 * and need no set-up order.
 */
#include "servicecrypto.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace svc {

namespace {
// Lets unique_ptr free the cipher context on every early return, so a failing OpenSSL step needs
// no manual cleanup.
struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
// GCM nonce and tag lengths, shared by encryption and decryption so both agree on the layout nonce
// | cipher text | tag.
constexpr int kNonce = 12;
constexpr int kTag = 16;
} // namespace

std::string base64(const std::string& bytes)
{
    // Four output characters per three input bytes rounded up, plus one for the NUL that
    // EVP_EncodeBlock appends; 5 bytes need 8 characters and a 9-byte buffer.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  int(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), size_t(n));
}

bool unbase64(const std::string& text, std::string* out)
{
    // EVP_DecodeBlock works on whole four-character groups, so any other length is refused before
    // decoding.
    if (text.size() % 4 != 0) return false;
    std::vector<unsigned char> buf(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  int(text.size()));
    if (n < 0) return false;
    size_t len = size_t(n);
    // EVP_DecodeBlock counts padding as zero bytes, 3 per group, so each trailing '=' removes one
    // byte; "QQ==" gives n = 3, trimmed to 1.
    if (!text.empty() && text.back() == '=') --len;
    if (text.size() > 1 && text[text.size() - 2] == '=') --len;
    out->assign(reinterpret_cast<char*>(buf.data()), len);
    return true;
}

// Lowercase, two digits per byte, high nibble first; 0xA5 becomes "a5".
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds the result locally and assigns *out only after every pair parses, so a rejected text
// leaves *out unchanged.
bool unhex(const std::string& text, std::string* out)
{
    if (text.size() % 2) return false;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int h = val(text[i]), l = val(text[i + 1]);
        if (h < 0 || l < 0) return false;
        // "7f" gives 7 * 16 + 15 = 127.
        r += char(h * 16 + l);
    }
    *out = r;
    return true;
}

// Returns 32 lowercase hex characters, whereas sha256 below returns the 32 raw digest bytes.
std::string md5Hex(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    return hex(std::string(reinterpret_cast<char*>(md), len));
}

std::string sha256(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), int(n));
    return out;
}

// An empty result signals failure; otherwise base64 of a 12-byte nonce, cipher text as long as the
// plain text, and a 16-byte tag, so 5 plain bytes make 33 raw bytes and 44 characters.
std::string envelopeEncrypt(const std::string& plain, const std::string& key)
{
    if (key.size() != 16) return std::string();
    std::string out(size_t(kNonce) + plain.size() + kTag, '\0');
    auto* raw = reinterpret_cast<unsigned char*>(&out[0]);
    // A fresh nonce is written straight into the front of the output, where envelopeDecrypt reads
    // it back.
    if (RAND_bytes(raw, kNonce) != 1) return std::string();
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The IV length is set before the key and nonce are loaded; the tag is fetched only after
    // Final and lands right after the cipher text.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), raw) != 1 ||
        EVP_EncryptUpdate(ctx.get(), raw + kNonce, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), raw + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, raw + kNonce + plain.size()) != 1)
        return std::string();
    return base64(out);
}

bool envelopeDecrypt(const std::string& text, const std::string& key, std::string* plain)
{
    std::string raw;
    // Fewer than 28 raw bytes cannot hold a nonce and tag; exactly 28 decrypts to an empty plain
    // text.
    if (key.size() != 16 || !unbase64(text, &raw) || raw.size() < size_t(kNonce + kTag)) return false;
    const int clen = int(raw.size()) - kNonce - kTag;
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    std::string out(size_t(clen), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    unsigned char tag[kTag];
    // The tag is copied out because the context takes it through SET_TAG before Final checks it.
    std::copy(in + kNonce + clen, in + kNonce + clen + kTag, tag);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // DecryptFinal_ex fails when the tag does not match, so a wrong key or altered bytes make ok
    // false and *plain stays untouched.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), in) == 1 &&
        EVP_DecryptUpdate(ctx.get(), dst, &len, in + kNonce, clen) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), dst + len, &len) == 1;
    if (!ok) return false;
    *plain = out;
    return true;
}

// The same call encrypts and decrypts. The IV's low 8 bytes hold the big-endian block index offset
// / 16. For offset 37 that is block 2, and skipLen 5 consumes five key stream bytes, so data[0]
// meets the key stream at file byte 37.
bool enc1Apply(const std::string& key16, uint64_t offset, unsigned char* data, size_t len)
{
    if (key16.size() != 16) return false;
    unsigned char iv[16] = {0};
    uint64_t block = offset / 16;
    for (int i = 15; i >= 8; --i) {
        iv[i] = static_cast<unsigned char>(block & 0xff);
        block >>= 8;
    }
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key16.data()), iv) != 1)
        return false;
    int outl = 0;
    unsigned char skip[16];
    const int skipLen = int(offset % 16);
    // The contents of skip do not matter; this only advances the key stream position.
    if (skipLen && EVP_EncryptUpdate(ctx.get(), skip, &outl, skip, skipLen) != 1) return false;
    size_t done = 0;
    while (done < len) {
        // Chunks are capped at 2^30 bytes to fit EVP's int length; the context carries the counter
        // across chunks.
        const int chunk = int(std::min<size_t>(len - done, 1 << 30));
        if (EVP_EncryptUpdate(ctx.get(), data + done, &outl, data + done, chunk) != 1) return false;
        done += size_t(chunk);
    }
    return true;
}

bool makeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               std::string* error, const CertificateSpec& spec)
{
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    if (!pkey) {
        *error = "key generation failed";
        return false;
    }
    X509* x = X509_new();
    // Version value 2 denotes X.509 v3, which the extensions below require.
    X509_set_version(x, 2);
    const std::string serial = randomBytes(8);
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), 8, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    // Offsets are seconds relative to now; by default the certificate is valid from an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(x), spec.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(x), spec.notAfter);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    // Issuer equals subject for a self-signed certificate; the v3 context names x as both, and
    // subjectKeyIdentifier "hash" reads the public key set above.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    const char* exts[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                             {"keyUsage", "critical,digitalSignature,keyCertSign"},
                             {"extendedKeyUsage", "serverAuth"},
                             {"subjectAltName", spec.subjectAltName.c_str()},
                             {"subjectKeyIdentifier", "hash"}};
    bool ok = true;
    // Stops at the first extension that fails to parse, such as a malformed subjectAltName.
    for (auto& e : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
        if (!ext) {
            ok = false;
            break;
        }
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (ok && X509_sign(x, pkey, EVP_sha256()) <= 0) ok = false;
    if (ok) {
        // Both files are opened before writing, so either failing to open makes ok false.
        FILE* kf = std::fopen(keyPath.c_str(), "wb");
        FILE* cf = std::fopen(certPath.c_str(), "wb");
        ok = kf && cf && PEM_write_PrivateKey(kf, pkey, nullptr, nullptr, 0, nullptr, nullptr) &&
             PEM_write_X509(cf, x);
        if (kf) std::fclose(kf);
        if (cf) std::fclose(cf);
    }
    if (!ok) *error = "certificate could not be made or written";
    X509_free(x);
    EVP_PKEY_free(pkey);
    return ok;
}

} // namespace svc
