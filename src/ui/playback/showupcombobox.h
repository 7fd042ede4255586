#pragma once
// A combo box whose list opens above it (it sits at the bottom of the
// window), draws its current text centred like a button label, and tells on
// every repaint whether its list is open.
#include <QComboBox>
#include <QPointer>

class ShowUpComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ShowUpComboBox(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    // True while the list is visible; emitted at the end of every repaint.
    void sig_popListShow(bool state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The window that holds the list, or null before the list first opens.
    QWidget* listWindow() const;

    // Maps the combo box's position to the screen: the parent given at
    // construction.
    QPointer<QWidget> positioningWidget;
};
