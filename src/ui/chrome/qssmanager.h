#pragma once
// Loads a widget's style sheet from the resources and scales every pixel size
// in it, and the margins and spacings of its layouts, by the screen's scale.
#include <QObject>
#include <QString>

class QLayout;
class QWidget;

class QssManager : public QObject
{
    Q_OBJECT
public:
    QssManager(QObject* widget, bool scaleLayouts);

    void loadStyleSheet(const QString& path);

    // Primary screen's logical DPI / 96, read afresh at every call. The
    // environment variable QMP_SCALE (a number) replaces it, for tests and for
    // people whose screen reports a wrong DPI.
    static double scaleFactor();

    // Pure helpers, exposed for tests.
    static QString scaleSheet(const QString& sheet, double s);
    static void scaleWidgetLayouts(QWidget* widget, double s);
    static void scaleLayout(QLayout* layout, double s);
};
