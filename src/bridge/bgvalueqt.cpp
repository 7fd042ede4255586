#include "bridge/bgvalueqt.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace bg {

namespace {

// Numeric forms are formatted into a buffer of this size; a longer result is
// cut to 127 characters.
constexpr size_t kFormBuffer = 128;

template <typename... Args>
std::string formatForm(const char* fmt, Args... args)
{
    char buf[kFormBuffer];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n < 0) return std::string();
    return std::string(buf); // snprintf stopped at 127 characters
}

// The payload of the geometry types lives in the four doubles (int32 values are
// exact there).
struct Quad
{
    double a = 0, b = 0, c = 0, d = 0;
};

Quad quadOf(const Value& v)
{
    return Quad{v.realPayload(0), v.realPayload(1), v.realPayload(2), v.realPayload(3)};
}

Value* makeQuad(int type, double a, double b, double c = 0, double d = 0)
{
    auto* v = new Value;
    const double q[4] = {a, b, c, d};
    v->setPayload(type, 0, q, std::string());
    return v;
}

// ---- writers ----------------------------------------------------------------

std::string writeQStr(const Value& v)
{
    const std::string& bytes = v.textPayload();
    return "[qstr:" + std::to_string(bytes.size()) + "]" + bytes;
}

std::string writeRectF(const Value& v)
{
    const Quad q = quadOf(v);
    return formatForm("[rectf]x:%lf;y:%lf;w:%lf;h:%lf", q.a, q.b, q.c, q.d);
}

std::string writeRect(const Value& v)
{
    const Quad q = quadOf(v);
    return formatForm("[rect]x:%d;y:%d;w:%d;h:%d", int(q.a), int(q.b), int(q.c), int(q.d));
}

std::string writePointF(const Value& v)
{
    const Quad q = quadOf(v);
    return formatForm("[pointf]x:%lf;y:%lf", q.a, q.b);
}

std::string writePoint(const Value& v)
{
    const Quad q = quadOf(v);
    return formatForm("[point]x:%d;y:%d", int(q.a), int(q.b));
}

std::string writeSizeF(const Value& v)
{
    const Quad q = quadOf(v);
    return formatForm("[sizef]w:%lf;h:%lf", q.a, q.b);
}

std::string writeSize(const Value& v)
{
    const Quad q = quadOf(v);
    return formatForm("[size]w:%d;h:%d", int(q.a), int(q.b));
}

std::string writeColor(const Value& v)
{
    return "[color]" + QColor::fromRgba(QRgb(uint32_t(v.intPayload()))).name().toStdString();
}

std::string writeFont(const Value& v) { return "[font]" + v.textPayload(); }

// ---- readers ----------------------------------------------------------------
// Each gets the type text (between "[" and "]") and the rest (after "]") and
// returns a new value; a value without type means the text was not readable.

Value* readQStr(const std::string& typeText, const std::string& rest)
{
    static const std::string prefix = "qstr:";
    const std::string lenText = typeText.size() > prefix.size() ? typeText.substr(prefix.size()) : "";
    size_t len = 0;
    size_t digits = 0;
    while (digits < lenText.size() && std::isdigit(static_cast<unsigned char>(lenText[digits]))) {
        if (len > (rest.max_size() - 9) / 10) break; // absurd length: treated as unreadable below
        len = len * 10 + size_t(lenText[digits] - '0');
        ++digits;
    }
    if (digits == 0) {
        std::fprintf(stderr, "> bg::Value:read() err: type='%s', missing 'len'.\n", typeText.c_str());
        return new Value;
    }
    // A text shorter than its stated length was cut somewhere: not readable.
    if (len > rest.size()) return new Value;
    auto* v = new Value;
    v->setPayload(TypeQStr, int64_t(len), nullptr, rest.substr(0, len));
    return v;
}

// The numeric forms are "label:number" fields joined by ";", as scanned by
// "%[^:]:%d;..." (or "%lf"): a label is 1 to 3 characters other than ":" and
// is not checked (a longer one fails the read), a number may have leading
// white space and a sign, and whatever follows the last number is ignored.
// Unlike a scan, a number outside its type's range fails the read instead of
// being cut or saturated: int32 for the integer forms, a finite double for the
// real ones.
bool scanFields(const std::string& rest, bool real, int count, double* out)
{
    const char* p = rest.c_str();
    for (int k = 0; k < count; ++k) {
        if (k > 0 && *p++ != ';') return false;
        int label = 0;
        while (label < 3 && p[label] != '\0' && p[label] != ':') ++label;
        if (label == 0 || p[label] != ':') return false;
        p += label + 1;
        char* end = nullptr;
        errno = 0;
        if (real) {
            const double v = std::strtod(p, &end);
            if (end == p || !std::isfinite(v)) return false;
            // An overflow reads as infinity (refused above); an underflow reads
            // as the nearest small number, which is what the text means.
            out[k] = v;
        } else {
            const long long v = std::strtoll(p, &end, 10);
            if (end == p || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
                v > std::numeric_limits<int32_t>::max())
                return false;
            out[k] = double(v);
        }
        p = end;
    }
    return true;
}

// Whether a rectangle at x (y) with width (height) w can be a QRect: Qt
// keeps x + w - 1 as its last column (row) and forms x + w on the way.
bool edgeFits(double x, double w)
{
    const double limit = 4294967296.0;
    if (!(std::fabs(x) < limit && std::fabs(w) < limit)) return false; // NaN too
    const int64_t end = int64_t(x) + int64_t(w);
    return end - 1 >= std::numeric_limits<int32_t>::min() && end <= std::numeric_limits<int32_t>::max();
}

// Whether a value's text form is whole, not cut at 127 characters: a value
// that cannot be written back is not read either (only huge real numbers
// come near the limit).
bool formIsWhole(const Value& v)
{
    ValueWriter w = registered_writer(v.type());
    return w && w(v).size() < kFormBuffer - 1;
}

Value* readPair(int type, bool real, const std::string& rest)
{
    double n[2];
    if (!scanFields(rest, real, 2, n)) return new Value;
    Value* v = makeQuad(type, n[0], n[1]);
    if (real && !formIsWhole(*v)) v->clear();
    return v;
}

Value* readQuad(int type, bool real, const std::string& rest)
{
    double n[4];
    if (!scanFields(rest, real, 4, n)) return new Value;
    if (!real && (!edgeFits(n[0], n[2]) || !edgeFits(n[1], n[3]))) return new Value;
    Value* v = makeQuad(type, n[0], n[1], n[2], n[3]);
    if (real && !formIsWhole(*v)) v->clear();
    return v;
}

Value* readPoint(const std::string&, const std::string& rest) { return readPair(TypePoint, false, rest); }
Value* readPointF(const std::string&, const std::string& rest) { return readPair(TypePointF, true, rest); }
Value* readSize(const std::string&, const std::string& rest) { return readPair(TypeSize, false, rest); }
Value* readSizeF(const std::string&, const std::string& rest) { return readPair(TypeSizeF, true, rest); }
Value* readRect(const std::string&, const std::string& rest) { return readQuad(TypeRect, false, rest); }
Value* readRectF(const std::string&, const std::string& rest) { return readQuad(TypeRectF, true, rest); }

Value* readColor(const std::string&, const std::string& rest)
{
    auto* v = new Value;
    const QColor c(QString::fromStdString(rest));
    // A name Qt does not know is not a colour (it would otherwise read as black).
    if (c.isValid()) v->setPayload(TypeColor, int64_t(uint32_t(c.rgba())), nullptr, std::string());
    return v;
}

Value* readFont(const std::string&, const std::string& rest)
{
    auto* v = new Value;
    v->setPayload(TypeFont, 0, nullptr, rest);
    return v;
}

std::once_flag g_geometryOnce;
std::once_flag g_guiOnce;

} // namespace

int registerQtValueTypes()
{
    std::call_once(g_geometryOnce, [] {
        regist_value_type(TypeQStr, "qstr", writeQStr, readQStr);
        regist_value_type(TypePoint, "point", writePoint, readPoint);
        regist_value_type(TypePointF, "pointf", writePointF, readPointF);
        regist_value_type(TypeRect, "rect", writeRect, readRect);
        regist_value_type(TypeRectF, "rectf", writeRectF, readRectF);
        regist_value_type(TypeSize, "size", writeSize, readSize);
        regist_value_type(TypeSizeF, "sizef", writeSizeF, readSizeF);
    });
    std::call_once(g_guiOnce, [] {
        regist_value_type(TypeColor, "color", writeColor, readColor);
        regist_value_type(TypeFont, "font", writeFont, readFont);
    });
    return 0;
}

// ---- ValueQt ----------------------------------------------------------------

ValueQt::ValueQt(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    type_ = TypeQStr;
    s_.assign(bytes.constData(), size_t(bytes.size()));
    i_ = int64_t(s_.size());
}

ValueQt::ValueQt(const QPoint& p)
{
    type_ = TypePoint;
    d_[0] = p.x();
    d_[1] = p.y();
}

ValueQt::ValueQt(const QPointF& p)
{
    type_ = TypePointF;
    d_[0] = p.x();
    d_[1] = p.y();
}

ValueQt::ValueQt(const QRect& r)
{
    type_ = TypeRect;
    d_[0] = r.x();
    d_[1] = r.y();
    d_[2] = r.width();
    d_[3] = r.height();
}

ValueQt::ValueQt(const QRectF& r)
{
    type_ = TypeRectF;
    d_[0] = r.x();
    d_[1] = r.y();
    d_[2] = r.width();
    d_[3] = r.height();
}

ValueQt::ValueQt(const QSize& s)
{
    type_ = TypeSize;
    d_[0] = s.width();
    d_[1] = s.height();
}

ValueQt::ValueQt(const QSizeF& s)
{
    type_ = TypeSizeF;
    d_[0] = s.width();
    d_[1] = s.height();
}

QString ValueQt::toQString(const QString& def) const
{
    if (type_ == TypeQStr || type_ == TypeText) return QString::fromUtf8(s_.data(), int(s_.size()));
    return def;
}

QString ValueQt::toQString() const { return toQString(QString()); }

QPoint ValueQt::toPoint() const
{
    return type_ == TypePoint ? QPoint(int(d_[0]), int(d_[1])) : QPoint();
}

QPointF ValueQt::toPointF() const { return type_ == TypePointF ? QPointF(d_[0], d_[1]) : QPointF(); }

QRect ValueQt::toRect() const
{
    // A payload whose right or bottom edge is not an int has no QRect.
    if (type_ != TypeRect || !edgeFits(d_[0], d_[2]) || !edgeFits(d_[1], d_[3])) return QRect();
    return QRect(int(d_[0]), int(d_[1]), int(d_[2]), int(d_[3]));
}

QRectF ValueQt::toRectF() const
{
    return type_ == TypeRectF ? QRectF(d_[0], d_[1], d_[2], d_[3]) : QRectF();
}

QSize ValueQt::toSize() const { return type_ == TypeSize ? QSize(int(d_[0]), int(d_[1])) : QSize(); }

QSizeF ValueQt::toSizeF() const { return type_ == TypeSizeF ? QSizeF(d_[0], d_[1]) : QSizeF(); }

std::string ValueQt::write() const
{
    switch (type_) {
    case TypeQStr: return writeQStr(*this);
    case TypeRectF: return writeRectF(*this);
    case TypeRect: return writeRect(*this);
    case TypePointF: return writePointF(*this);
    case TypePoint: return writePoint(*this);
    case TypeSizeF: return writeSizeF(*this);
    case TypeSize: return writeSize(*this);
    default: return Value::write();
    }
}

bool ValueQt::read(const std::string& text) { return readTagged(text); }

// ---- ValueQtG ---------------------------------------------------------------

ValueQtG::ValueQtG(const QColor& c)
{
    type_ = TypeColor;
    i_ = int64_t(uint32_t(c.rgba()));
}

ValueQtG::ValueQtG(const QFont& f)
{
    type_ = TypeFont;
    s_ = f.toString().toStdString();
}

ValueQtG ValueQtG::fromFontDescription(const std::string& description)
{
    ValueQtG v;
    v.type_ = TypeFont;
    v.s_ = description;
    return v;
}

uint32_t ValueQtG::argb() const { return type_ == TypeColor ? uint32_t(i_) : 0u; }

QColor ValueQtG::toColor() const
{
    return type_ == TypeColor ? QColor::fromRgba(QRgb(uint32_t(i_))) : QColor();
}

std::string ValueQtG::fontDescription() const { return type_ == TypeFont ? s_ : std::string(); }

QFont ValueQtG::toFont() const
{
    QFont f;
    if (type_ == TypeFont) f.fromString(QString::fromStdString(s_));
    return f;
}

std::string ValueQtG::write() const
{
    switch (type_) {
    case TypeColor: return writeColor(*this);
    case TypeFont: return writeFont(*this);
    default: return Value::write();
    }
}

bool ValueQtG::read(const std::string& text) { return readTagged(text); }

} // namespace bg
