#pragma once
// FindLineEdit: the text field of the playlist panel's find row. Escape asks
// for the find to end; the keys typed here stay here (the main window's
// keys, such as the arrows that seek, do not act while the user types).
#include <QLineEdit>

class FindLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit FindLineEdit(QWidget* parent = nullptr);

signals:
    void sig_escape();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The hint shown while the field is empty is dimmer than typed text.
    void dimHint();
};
