#include "ui/chrome/qssmanager.h"

#include "platform/screenscale.h"

#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QVector>
#include <QWidget>

QssManager::QssManager(QObject* widget, bool scaleLayouts) : QObject(widget)
{
    if (scaleLayouts) {
        if (auto* w = qobject_cast<QWidget*>(widget)) scaleWidgetLayouts(w, scaleFactor());
    }
}

double QssManager::scaleFactor() { return platform::screenScale(); }

void QssManager::loadStyleSheet(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromUtf8(f.readAll());
    if (auto* w = qobject_cast<QWidget*>(parent())) w->setStyleSheet(scaleSheet(text, scaleFactor()));
    f.close();
}

QString QssManager::scaleSheet(const QString& sheet, double s)
{
    if (!(s > 1.0)) return sheet;
    // Every pixel size n, whole or decimal ("9px", "1.5px", ".5px"), becomes
    // n*s ('g', 6 digits) followed by "px"; a number is never split, so the
    // digits after a decimal point are not scaled on their own.
    // The search goes on after each replacement, i.e. over the original text
    // only, so one pass that copies the text between matches gives the same
    // result in linear time.
    static const QRegularExpression re(QStringLiteral("(?<![\\d.])(\\d+(?:\\.\\d+)?|\\.\\d+)px"));
    QString out;
    out.reserve(sheet.size() + sheet.size() / 8);
    int last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += sheet.midRef(last, m.capturedStart(0) - last);
        out += QString::number(m.capturedRef(1).toDouble() * s, 'g', 6);
        out += QLatin1String("px");
        last = m.capturedEnd(0);
    }
    out += sheet.midRef(last);
    return out;
}

void QssManager::scaleWidgetLayouts(QWidget* widget, double s)
{
    if (!widget) return;
    if (QLayout* l = widget->layout()) scaleLayout(l, s);
    const QObjectList children = widget->children(); // its layout moves in this list
    for (QObject* child : children) {
        if (auto* w = qobject_cast<QWidget*>(child)) scaleWidgetLayouts(w, s);
    }
}

namespace {

// One spacing of a layout: both directions (0), or the horizontal (1) or
// vertical (2) one of a grid or form layout, which keep them apart.
int spacingOf(QLayout* l, int axis)
{
    if (auto* g = qobject_cast<QGridLayout*>(l)) return axis == 2 ? g->verticalSpacing() : g->horizontalSpacing();
    if (auto* f = qobject_cast<QFormLayout*>(l)) return axis == 2 ? f->verticalSpacing() : f->horizontalSpacing();
    return l->spacing();
}

void setSpacingOf(QLayout* l, int axis, int value)
{
    if (auto* g = qobject_cast<QGridLayout*>(l)) {
        axis == 2 ? g->setVerticalSpacing(value) : g->setHorizontalSpacing(value);
    } else if (auto* f = qobject_cast<QFormLayout*>(l)) {
        axis == 2 ? f->setVerticalSpacing(value) : f->setHorizontalSpacing(value);
    } else {
        l->setSpacing(value);
    }
}

struct SetSpacing
{
    QLayout* layout;
    int axis;
    int value;
};

// Qt answers a spacing that was never set (-1, the style's default) with the
// value in effect, taken from the layout's parent. Without a parent it
// answers what was set, or -1: so each layout is asked while briefly taken
// off its parent. A parent layout is disabled meanwhile, or it would drop
// the child from its items. Nothing else changes; unset spacings stay -1.
void collectSetSpacings(QLayout* layout, QVector<SetSpacing>& out)
{
    QObject* parent = layout->parent();
    auto* parentLayout = qobject_cast<QLayout*>(parent);
    const bool parentEnabled = parentLayout && parentLayout->isEnabled();
    if (parentLayout) parentLayout->setEnabled(false);
    layout->setParent(nullptr);
    const bool twoAxes = qobject_cast<QGridLayout*>(layout) || qobject_cast<QFormLayout*>(layout);
    const QVector<int> axes = twoAxes ? QVector<int>{1, 2} : QVector<int>{0};
    for (int axis : axes) {
        const int set = spacingOf(layout, axis);
        if (set >= 0) out.append(SetSpacing{layout, axis, set});
    }
    layout->setParent(parent);
    if (parentLayout) parentLayout->setEnabled(parentEnabled);
    // A copy: asking a child takes it off this list and puts it back last.
    const QObjectList children = layout->children();
    for (QObject* child : children) {
        if (auto* l = qobject_cast<QLayout*>(child)) collectSetSpacings(l, out);
    }
}

void scaleMargins(QLayout* layout, double s)
{
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(int(m.left() * s), int(m.top() * s), int(m.right() * s),
                               int(m.bottom() * s));
    for (QObject* child : layout->children()) {
        if (auto* l = qobject_cast<QLayout*>(child)) scaleMargins(l, s);
    }
}

} // namespace

void QssManager::scaleLayout(QLayout* layout, double s)
{
    if (!layout) return;
    QVector<SetSpacing> set;
    collectSetSpacings(layout, set);
    for (const SetSpacing& sp : set) setSpacingOf(sp.layout, sp.axis, int(sp.value * s));
    scaleMargins(layout, s);
}
