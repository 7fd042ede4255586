#include "ui/playback/showupcombobox.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWindow>

ShowUpComboBox::ShowUpComboBox(QWidget* parent) : QComboBox(parent), positioningWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Rebuild the edit field as a centred, read-only line edit, then leave
    // editing off again: a plain non-editable combo box whose children are
    // laid out fresh.
    setEditable(true);
    QLineEdit* edit = lineEdit();
    if (!edit) edit = new QLineEdit(this);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    setLineEdit(edit);
    setEditable(false);
    // Let the style sheet reach the rebuilt children.
    setStyleSheet(styleSheet());
}

QWidget* ShowUpComboBox::listWindow() const
{
    // The list lives in a private popup frame that is a direct child.
    const auto frames = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : frames) {
        if (w->isWindow() && w->inherits("QComboBoxPrivateContainer")) return w;
    }
    return nullptr;
}

void ShowUpComboBox::showPopup()
{
    // Open without the slide animation, which would start from below.
    const bool animate = QApplication::isEffectEnabled(Qt::UI_AnimateCombo);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QComboBox::showPopup();
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, animate);

    QWidget* popup = listWindow();
    if (!popup) return;

    const QPoint topLeft =
        positioningWidget ? positioningWidget->mapToGlobal(pos()) : mapToGlobal(QPoint(0, 0));
    QScreen* screen = window()->windowHandle() ? window()->windowHandle()->screen()
                                               : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    // Too low for the list to fit below: the base class already opened it
    // upwards.
    if (popup->height() + height() + topLeft.y() >= desktop.y() + desktop.height()) return;
    // The list's bottom edge on the combo box's top edge.
    popup->move(popup->x(), topLeft.y() - popup->height());
}

void ShowUpComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));

    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);

    if (opt.editable) {
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    } else {
        // The current text centred in the edit field, like a button label.
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        button.text = opt.currentText;
        button.icon = opt.currentIcon;
        button.iconSize = opt.iconSize;
        painter.drawControl(QStyle::CE_PushButtonLabel, button);
    }

    QWidget* popup = listWindow();
    emit sig_popListShow(popup && popup->isVisible());
}
