#pragma once
// A data set's filter: the text a form sets, compiled by the translator's expression
// parser, and evaluated on one stored row at a time.

#include <platform/dataset_export.h>

#include <QString>
#include <memory>

namespace sqlt {
class Filter;
}

namespace platform {

class ColumnStore;
class FieldCatalogue;

class BALANCE_DATASET_EXPORT RowFilter {
public:
    RowFilter(const ColumnStore& store, const FieldCatalogue& fields);
    ~RowFilter();

    // Throws DataSetError on text the parser refuses; the old filter then stays.
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setEnabled(bool on) { m_enabled = on; }
    bool enabled() const { return m_enabled; }
    // Enabled and with a condition: rows can drop out.
    bool restricts() const { return m_enabled && m_compiled; }
    // True when the filter lets the row through. Throws DataSetError when the condition
    // cannot be evaluated on these rows (a field they lack).
    bool passes(quint32 slot) const;

private:
    const ColumnStore& m_store;
    const FieldCatalogue& m_fields;
    QString m_text;
    bool m_enabled = false;
    std::unique_ptr<sqlt::Filter> m_compiled;  // null for blank text
};

}  // namespace platform
