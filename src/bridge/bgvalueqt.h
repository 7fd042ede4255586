#pragma once
// Qt values in bridge settings: text, points, rectangles and sizes
// (bg::ValueQt), colours and fonts (bg::ValueQtG), each with a text form
//   [qstr:<byte length>]<UTF-8 bytes>      [point]x:3;y:-4
//   [pointf]x:1.500000;y:2.000000          [rect]x:..;y:..;w:..;h:..
//   [rectf]..  [size]w:..;h:..  [sizef]..  [color]#rrggbb  [font]<description>
// The types register themselves with bg::regist_value_type once per process,
// before main, from every translation unit that includes this header.
#include "bridge/bgvalue.h"

#include <QtGlobal>

#include <string>

QT_FORWARD_DECLARE_CLASS(QString)
QT_FORWARD_DECLARE_CLASS(QPoint)
QT_FORWARD_DECLARE_CLASS(QPointF)
QT_FORWARD_DECLARE_CLASS(QRect)
QT_FORWARD_DECLARE_CLASS(QRectF)
QT_FORWARD_DECLARE_CLASS(QSize)
QT_FORWARD_DECLARE_CLASS(QSizeF)
QT_FORWARD_DECLARE_CLASS(QColor)
QT_FORWARD_DECLARE_CLASS(QFont)

namespace bg {

enum QtValueType {
    TypeQStr = 31,
    TypeRectF = 32,
    TypeRect = 33,
    TypePointF = 34,
    TypePoint = 35,
    TypeSizeF = 36,
    TypeSize = 37,
    // 38 is not used.
    TypeFont = 39,
    TypeColor = 40,
};

// Text and geometry values.
class ValueQt : public Value
{
public:
    ValueQt() = default;
    ValueQt(const Value& v) : Value(v) {}
    explicit ValueQt(const QString& text);
    ValueQt(const QPoint& p);
    ValueQt(const QPointF& p);
    ValueQt(const QRect& r);
    ValueQt(const QRectF& r);
    ValueQt(const QSize& s);
    ValueQt(const QSizeF& s);

    // Each accessor answers def when the value holds another type.
    QString toQString(const QString& def) const;
    QString toQString() const;
    QPoint toPoint() const;
    QPointF toPointF() const;
    QRect toRect() const;
    QRectF toRectF() const;
    QSize toSize() const;
    QSizeF toSizeF() const;

    std::string write() const override;
    bool read(const std::string& text) override;
};

// Colour and font values. A colour keeps its ARGB value, but its text form has
// no alpha, so a colour read back from text is always opaque. A font is kept
// as its description text (QFont::toString()).
class ValueQtG : public Value
{
public:
    ValueQtG() = default;
    ValueQtG(const Value& v) : Value(v) {}
    ValueQtG(const QColor& c);
    explicit ValueQtG(const QFont& f);
    static ValueQtG fromFontDescription(const std::string& description);

    bool isColor() const { return type_ == TypeColor; }
    bool isFont() const { return type_ == TypeFont; }
    // 0xAARRGGBB; 0 when the value is not a colour.
    uint32_t argb() const;
    QColor toColor() const; // invalid colour when not a colour
    std::string fontDescription() const;
    QFont toFont() const; // the application's default font when not a font

    std::string write() const override;
    bool read(const std::string& text) override;
};

// Registers the nine types (ids 31-37, then 40 and 39), each group once per
// process. Safe to call any number of times; returns 0.
int registerQtValueTypes();

} // namespace bg

namespace {
// Registration during static initialisation of every including translation
// unit (the once-flags make all but the first call no-ops).
[[maybe_unused]] const int bg_qt_value_types_registered = ::bg::registerQtValueTypes();
} // namespace
