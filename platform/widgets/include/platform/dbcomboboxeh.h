#pragma once
// Combo box with an item list and a parallel key list (texts separated by line breaks).
// value() is the key of the chosen item (the item itself when there are no keys); a bound
// field holds that key.

#include <platform/balance_widgets_export.h>
#include <platform/fieldlink.h>

#include <QComboBox>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBComboBoxEh : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBoxEh(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    // Lines as a list control splits text: CR LF, CR or LF; a final break adds no line.
    static QStringList splitLines(const QString& text);

    void setItemsText(const QString& text);
    QString itemsText() const;  // joined with "\r\n"
    void setItems(const QStringList& items);
    QStringList items() const;
    void setKeyItemsText(const QString& text);
    QString keyItemsText() const;
    void setKeyItems(const QStringList& keys) {
        m_keys = keys;
        readField();
    }
    QStringList keyItems() const { return m_keys; }

    int itemIndex() const { return currentIndex(); }
    void setItemIndex(int i);
    QString value() const;
    void setValue(const QString& key);  // selects the item with that key; -1 when none
    QString text() const { return currentText(); }
    void setText(const QString& t);

    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }

protected:
    void showPopup() override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void readField();
    void userChose(int index);
    FieldLink* m_link;
    QStringList m_keys;
    bool m_readOnly = false;
    bool m_loading = false;
};

}  // namespace platform
