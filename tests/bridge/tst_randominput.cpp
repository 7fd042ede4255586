// Seeded random input for the value text forms and the codec. Under the
// sanitizers any overflow or bad memory access stops the test; the checks
// below catch reads that succeed with a value other than the text meant.
// QMP_RANDOM_SEED=<n> repeats a run with another seed.
#include "bridge/bg.h"
#include "qmptest.h"

#include <QApplication>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtTest>

#include <random>

namespace {

using Rng = std::mt19937_64;

quint64 seed()
{
    bool ok = false;
    const quint64 s = qEnvironmentVariable("QMP_RANDOM_SEED").toULongLong(&ok);
    return ok ? s : 20261213;
}

int below(Rng& rng, int n) { return int(rng() % quint64(n)); }

// A decimal integer as a text and as its exact value (up to 30 digits, so
// it fits a 128-bit int).
struct Number
{
    std::string text;
    __int128 value = 0;
};

Number randomInteger(Rng& rng)
{
    static const long long edges[] = {0, 1, -1, 2147483647LL, -2147483647LL - 1, 2147483648LL,
                                      -2147483649LL, 4294967296LL, 4294967295LL, 9223372036854775807LL};
    __int128 v = 0;
    switch (below(rng, 4)) {
    case 0: v = below(rng, 2001) - 1000; break;
    case 1: v = __int128(edges[below(rng, 10)]) + below(rng, 5) - 2; break;
    case 2: v = __int128(int64_t(rng())); break;
    default: { // up to 30 digits
        const int digits = 1 + below(rng, 30);
        for (int i = 0; i < digits; ++i) v = v * 10 + below(rng, 10);
        if (rng() & 1) v = -v;
    }
    }
    Number n;
    n.value = v;
    __int128 a = v < 0 ? -v : v;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(a % 10)));
        a /= 10;
    } while (a > 0);
    // The forms a scan of "%d" takes: white space, a sign, leading zeros.
    std::string lead;
    if (below(rng, 8) == 0) lead += std::string(size_t(1 + below(rng, 2)), below(rng, 2) ? ' ' : '\t');
    if (v < 0) lead += '-';
    else if (below(rng, 8) == 0) lead += '+';
    if (below(rng, 8) == 0) lead += std::string(size_t(1 + below(rng, 3)), '0');
    n.text = lead + digits;
    return n;
}

bool fitsInt(__int128 v) { return v >= -2147483648LL && v <= 2147483647LL; }

std::string label(Rng& rng)
{
    static const char chars[] = "xywhab_ Z9";
    std::string l;
    const int n = 1 + below(rng, 3);
    for (int i = 0; i < n; ++i) l += chars[below(rng, int(sizeof chars) - 1)];
    return l;
}

// A valid text form of some type, to be mutated.
std::string validForm(Rng& rng)
{
    const auto i = [&] { return int(int32_t(rng())) >> below(rng, 32); };
    const auto d = [&] { return double(int32_t(rng())) / double(1 + below(rng, 1000)); };
    switch (below(rng, 12)) {
    case 0: return bg::ValueQt(QPoint(i(), i())).write();
    case 1: return bg::ValueQt(QPointF(d(), d())).write();
    case 2: return bg::ValueQt(QRect(i() / 2, i() / 2, i() / 4, i() / 4)).write();
    case 3: return bg::ValueQt(QRectF(d(), d(), d(), d())).write();
    case 4: return bg::ValueQt(QSize(i(), i())).write();
    case 5: return bg::ValueQt(QSizeF(d(), d())).write();
    case 6: return bg::ValueQt(QString::fromUtf8("默认]a;b:c")).write();
    case 7: return bg::ValueQtG(QColor::fromRgba(QRgb(rng()))).write();
    case 8: return "[font]Noto Sans,9,-1,5,50,0,0,0,0,0";
    case 9: return bg::Value(i()).write();
    case 10: return bg::Value(bool(rng() & 1)).write();
    default: return "<variant>" + std::to_string(rng());
    }
}

std::string mutate(Rng& rng, std::string s)
{
    static const char pieces[] = "0123456789-+.:;[]eEinfxa \t";
    const int count = 1 + below(rng, 4);
    for (int k = 0; k < count; ++k) {
        const size_t at = s.empty() ? 0 : size_t(below(rng, int(s.size()) + 1));
        switch (below(rng, 6)) {
        case 0: if (at < s.size()) s[at] = char(rng()); break;
        case 1: s.insert(at, 1, pieces[below(rng, int(sizeof pieces) - 1)]); break;
        case 2: if (at < s.size()) s.erase(at, size_t(1 + below(rng, 3))); break;
        case 3: s.insert(at, std::string(size_t(1 + below(rng, 25)), char('0' + below(rng, 10)))); break;
        case 4: s = s.substr(0, at); break;
        default: s.insert(at, s.substr(0, size_t(below(rng, int(s.size()) + 1)))); break;
        }
    }
    return s;
}

// A value read from any text prints a form that reads back to the same form.
template <typename V>
bool printsBackTheSame(const std::string& text, QString* why)
{
    V v;
    if (!v.read(text)) return true;
    const std::string w = v.write();
    V back;
    if (!back.read(w) || back.write() != w || back.type() != v.type()) {
        *why = QString("read %1, wrote %2, read back %3")
                   .arg(QString::fromStdString(text).toHtmlEscaped(), QString::fromStdString(w),
                        QString::fromStdString(back.write()));
        return false;
    }
    return true;
}

} // namespace

class TestRandomInput : public QObject
{
    Q_OBJECT
private slots:
    // Integer forms built from known numbers: the read succeeds exactly when
    // every number is an int32 (and a rectangle's edges are too), and then
    // gives those numbers.
    void integerFormsReadExactlyTheirNumbers()
    {
        Rng rng(seed());
        int accepted = 0, refused = 0;
        for (int round = 0; round < 100000; ++round) {
            const int kind = below(rng, 3); // point, size, rect
            const int count = kind == 2 ? 4 : 2;
            Number n[4];
            std::string text = kind == 0 ? "[point]" : kind == 1 ? "[size]" : "[rect]";
            bool fits = true;
            for (int k = 0; k < count; ++k) {
                n[k] = randomInteger(rng);
                fits = fits && fitsInt(n[k].value);
                text += (k ? ";" : "") + label(rng) + ":" + n[k].text;
            }
            // Qt keeps x + w - 1 and forms x + w on the way.
            const auto edge = [](__int128 x, __int128 w) { return fitsInt(x + w) && fitsInt(x + w - 1); };
            if (kind == 2 && fits) fits = edge(n[0].value, n[2].value) && edge(n[1].value, n[3].value);
            bg::ValueQt v;
            const bool ok = v.read(text);
            QVERIFY2(ok == fits, qPrintable(QString::fromStdString(text)));
            if (!ok) {
                ++refused;
                continue;
            }
            ++accepted;
            const auto at = [&](int k) { return int64_t(n[k].value); };
            if (kind == 0) QCOMPARE(v.toPoint(), QPoint(int(at(0)), int(at(1))));
            if (kind == 1) QCOMPARE(v.toSize(), QSize(int(at(0)), int(at(1))));
            if (kind == 2) {
                const QRect r = v.toRect();
                QVERIFY2(r.x() == at(0) && r.y() == at(1) && r.right() == at(0) + at(2) - 1 &&
                             r.bottom() == at(1) + at(3) - 1,
                         qPrintable(QString::fromStdString(text)));
            }
        }
        // Both outcomes were really tried.
        QVERIFY(accepted > 1000);
        QVERIFY(refused > 1000);
    }

    // Mutated forms of every type: whatever reads prints back the same.
    void mutatedFormsPrintBackTheSame()
    {
        Rng rng(seed() + 1);
        QString why;
        for (int round = 0; round < 200000; ++round) {
            const std::string text = mutate(rng, validForm(rng));
            QVERIFY2(printsBackTheSame<bg::ValueQt>(text, &why), qPrintable(why));
            QVERIFY2(printsBackTheSame<bg::ValueQtG>(text, &why), qPrintable(why));
            QVERIFY2(printsBackTheSame<bg::Value>(text, &why), qPrintable(why));
            // Accessors never misbehave on whatever was read.
            bg::ValueQt q;
            q.read(text);
            (void)q.toRect();
            (void)q.toPoint();
            (void)q.toSize();
        }
    }

    // Any change to an envelope's text makes decrypt fail; the untouched one
    // gives its plain text back.
    void codecRefusesEveryChangedEnvelope()
    {
        Rng rng(seed() + 2);
        const bg::Codec& c = bg::bridge()->codec();
        const std::string key = "0123456789abcdef";
        for (int round = 0; round < 4000; ++round) {
            std::string plain(size_t(below(rng, 200)), '\0');
            for (char& ch : plain) ch = char(rng());
            const std::string enc = c.encrypt(plain, key);
            QVERIFY(!enc.empty());
            QVERIFY(c.decrypt(enc, key) == plain);
            for (int m = 0; m < 4; ++m) {
                const std::string changed = mutate(rng, enc);
                if (changed == enc) continue;
                QVERIFY2(c.decrypt(changed, key).empty(), changed.c_str());
            }
            // Random texts of base64 letters are no envelope either.
            std::string junk(size_t(below(rng, 120)), 'A');
            static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
            for (char& ch : junk) ch = b64[below(rng, 65)];
            QVERIFY(c.decrypt(junk, key).empty());
        }
    }
};

QMP_TEST_MAIN(TestRandomInput)
#include "tst_randominput.moc"
