#pragma once
// The fields of a client data set: definitions as the rows were loaded, lookup by name
// (case-insensitive, also from the filter parser's UTF-8 names), and the attributes forms
// set on fields, which are kept by name so that they survive a reopening.

#include <platform/dataset_export.h>
#include <remote/remoteserver.h>

#include <QHash>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

struct FieldAttr {
    bool readOnly = false;
    bool visible = true;
    QString label;
    QString format;
};

class BALANCE_DATASET_EXPORT FieldCatalogue {
public:
    void setFields(const QList<FieldDef>& defs);
    const QList<FieldDef>& defs() const { return m_defs; }
    int count() const { return int(m_defs.size()); }
    const FieldDef& def(int f) const { return m_defs[f]; }
    const QString& name(int f) const { return m_defs[f].name; }
    FieldType type(int f) const { return m_defs[f].type; }
    void setType(int f, FieldType type) { m_defs[f].type = type; }

    // -1 when absent; of two fields with one name the first wins.
    int indexOf(const QString& name) const;
    int indexOfUtf8(std::string_view name) const;
    // The same, throwing DataSetError naming the field.
    int require(const QString& name) const;
    // "A;B;C": each must exist, at least one.
    std::vector<int> requireList(const QString& names) const;
    // Throws DataSetError when f is no field number.
    void checkIndex(int f) const;

    const FieldAttr& attr(int f) const { return m_attrs.at(size_t(f)); }
    void setReadOnly(int f, bool on);
    void setVisible(int f, bool on);
    void setLabel(int f, const QString& label);
    void setFormat(int f, const QString& format);
    QString label(int f) const;  // the field name when none was set

private:
    FieldAttr& remembered(int f);

    QList<FieldDef> m_defs;
    QHash<QString, int> m_byName;
    std::unordered_map<std::string, int> m_byUtf8;
    std::vector<FieldAttr> m_attrs;
    QHash<QString, FieldAttr> m_saved;  // by upper-case name, for the next set of fields
};

}  // namespace platform
