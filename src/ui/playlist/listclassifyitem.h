#pragma once
// ListClassifyItem: one row of the classification editor: the
// classification's name, editable in place, and a delete button.
#include <QWidget>

namespace Ui {
class ListClassifyItem;
}

class ListClassifyItem : public QWidget
{
    Q_OBJECT
public:
    ListClassifyItem(const QString& name, int id, QWidget* parent = nullptr);
    ~ListClassifyItem() override;

    int id() const { return m_id; }
    // The name as last reported.
    QString name() const { return m_name; }

signals:
    void sig_rename(QString name, int id);
    void sig_delete(ListClassifyItem* item);

public slots:
    void slot_renameFinished();
    void on_toolButton_delete_clicked();

private:
    Ui::ListClassifyItem* ui;
    QString m_name;
    const int m_id;
};
