#pragma once
// InputLineEdit: the line edit of the player's small dialogs. While it is
// empty and without focus it is masked, so it shows only its placeholder;
// while focused, and afterwards as long as it holds text, it shows the text
// in clear.
#include <QLineEdit>

class InputLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit InputLineEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
};
