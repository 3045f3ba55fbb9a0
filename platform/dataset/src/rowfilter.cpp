/*
 * Compiles a filter text once and evaluates the result on stored rows, one slot at a time. passes
 * wraps the slot in a SlotAccessor, through which the condition asks for field values by name,
 * read straight from the column store. Standard exceptions from parsing or evaluation leave as
 * DataSetError. Store and catalogue are held by reference and must outlive the filter.
 */
#include "rowfilter.h"

#include "columnstore.h"
#include "fieldcatalogue.h"

#include <platform/dataseterror.h>
#include <sqlt/filter.h>

namespace platform {

namespace {

class SlotAccessor : public sqlt::RowAccessor {
public:
    SlotAccessor(const ColumnStore& store, const FieldCatalogue& fields, quint32 slot)
        : m_store(store), m_fields(fields), m_slot(slot) {}

    std::optional<sqlt::Value> field(std::string_view name) const override {
        const int f = m_fields.indexOfUtf8(name);
        // nullopt says there is no such field; a NULL value is a monostate instead.
        if (f < 0) return std::nullopt;
        if (m_store.isNull(m_slot, f)) return sqlt::Value(std::monostate());
        switch (m_store.type(f)) {
        case FieldType::Integer:
            return sqlt::Value(int64_t(m_store.intAt(m_slot, f)));
        case FieldType::Float:
            return sqlt::Value(m_store.realAt(m_slot, f));
        case FieldType::DateTime:
            // Dates reach the condition as fixed-width text, so comparing them as text follows
            // time order; milliseconds are dropped.
            return sqlt::Value(ColumnStore::fromCivilMs(m_store.intAt(m_slot, f))
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   .toStdString());
        case FieldType::String:
            return sqlt::Value(m_store.textAt(m_slot, f).toUtf8().toStdString());
        }
        return std::nullopt;
    }

private:
    const ColumnStore& m_store;
    const FieldCatalogue& m_fields;
    quint32 m_slot;
};

}  // namespace

RowFilter::RowFilter(const ColumnStore& store, const FieldCatalogue& fields) : m_store(store), m_fields(fields) {}

// Defined here because destroying m_compiled needs the complete sqlt::Filter, which the header
// only declares.
RowFilter::~RowFilter() = default;

void RowFilter::setText(const QString& text) {
    // Compiled into a local first: a throw leaves both the old condition and its text in place.
    std::unique_ptr<sqlt::Filter> compiled;
    if (!text.trimmed().isEmpty()) {
        try {
            compiled = sqlt::Filter::compile(text.toStdString());
        } catch (const std::exception& e) {
            throw DataSetError(QStringLiteral("过滤条件\"%1\"错误：%2").arg(text, QString::fromUtf8(e.what())));
        }
    }
    m_compiled = std::move(compiled);
    m_text = text;
}

bool RowFilter::passes(quint32 slot) const {
    if (!restricts()) return true;
    try {
        return m_compiled->matches(SlotAccessor(m_store, m_fields, slot));
    } catch (const std::exception& e) {
        throw DataSetError(QStringLiteral("过滤条件错误：%1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace platform
