#pragma once
// ComboBoxLineEdit: the line edit of the panel's classification combo box.
// Disabled and read-only, so nothing can be typed or selected in it; it shows
// the current classification name on one line, cut with an ellipsis at the
// right when it is wider than the field.
#include <QLineEdit>
#include <QString>

class ComboBoxLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ComboBoxLineEdit(QWidget* parent = nullptr);

    // The whole name last given to textSelect (the field may show it cut).
    QString fullText() const { return m_full; }

public slots:
    void textSelect(QString text);

protected:
    // A wider or narrower field shows the name cut afresh.
    void resizeEvent(QResizeEvent* e) override;

private:
    void showElided();

    QString m_full;
    QString m_shown;
};
