#pragma once
// ClassifyWidget: the window "编辑分类". It lists the user's classifications
// (never the default one) as ListClassifyItem rows, reports renames at once
// and deletes a classification after the user has confirmed it.
#include <QWidget>

#include <functional>

class ListClassifyItem;
class QTreeWidgetItem;

namespace Ui {
class ClassifyWidget;
}

class ClassifyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ClassifyWidget(QWidget* parent = nullptr);
    ~ClassifyWidget() override;

    // How many rows the classification with that id holds; the delete
    // question names it. Without it the question names only the classification.
    using RowCountProvider = std::function<int(int id)>;
    void setRowCountProvider(RowCountProvider provider) { m_rowCount = std::move(provider); }

    // Centres the window over `window` (the main window) and shows it.
    void showOver(const QWidget* window);

    int classifyCount() const;
    ListClassifyItem* classifyItem(int row) const;

signals:
    void sig_classifyRename(QString name, int id);
    void sig_classifyDelete(int id);

public slots:
    void slot_newClassify(QString name, int id);
    void slot_rename(QString name, int id);
    void slot_delete(ListClassifyItem* item);
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    Ui::ClassifyWidget* ui;
    RowCountProvider m_rowCount;
};
