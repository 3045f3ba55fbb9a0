/*
 * Keeps two name lookups in step with the current field list, one keyed by trimmed upper-case
 * QString and one by UTF-8 bytes. setFields rebuilds both and fills each field's attributes from
 * m_saved; the attribute setters change the live entry and then copy it whole into m_saved, where
 * the next setFields finds it. Field numbers are positions in the latest list, so a number held
 * across setFields may mean another field.
 */
#include "fieldcatalogue.h"

#include <platform/dataseterror.h>

namespace platform {

namespace {

QString upperKey(const QString& s) {
    return s.trimmed().toUpper();
}

// Folds only a-z, so the bytes of multi-byte characters pass through unchanged. Both the stored
// keys and the looked-up names go through here and so agree.
std::string asciiUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    while (!r.empty() && r.back() == ' ')  // the parser may keep trailing blanks
        r.pop_back();
    return r;
}

}  // namespace

void FieldCatalogue::setFields(const QList<FieldDef>& defs) {
    m_defs = defs;
    m_byName.clear();
    m_byUtf8.clear();
    m_attrs.assign(size_t(defs.size()), FieldAttr());
    for (qsizetype i = 0; i < defs.size(); ++i) {
        const QString key = upperKey(defs[i].name);
        if (!m_byName.contains(key)) m_byName.insert(key, int(i));
        // emplace leaves an existing entry alone, so the first of two equal names wins here as
        // well.
        m_byUtf8.emplace(asciiUpper(defs[i].name.trimmed().toUtf8().toStdString()), int(i));
        m_attrs[size_t(i)] = m_saved.value(key);
    }
}

int FieldCatalogue::indexOf(const QString& name) const {
    // Names are mostly written as the catalogue keeps them (upper case): found without a copy.
    const auto exact = m_byName.constFind(name);
    if (exact != m_byName.constEnd()) return exact.value();
    return m_byName.value(upperKey(name), -1);
}

int FieldCatalogue::indexOfUtf8(std::string_view name) const {
    const auto it = m_byUtf8.find(asciiUpper(name));
    return it == m_byUtf8.end() ? -1 : it->second;
}

int FieldCatalogue::require(const QString& name) const {
    const int f = indexOf(name);
    if (f < 0) throw DataSetError(QStringLiteral("字段\"%1\"不存在").arg(name));
    return f;
}

std::vector<int> FieldCatalogue::requireList(const QString& names) const {
    std::vector<int> out;
    // " A ;;B" yields two fields: blank parts are skipped, and the lookup trims the rest.
    for (const QString& p : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) out.push_back(require(p));
    if (out.empty()) throw DataSetError(QStringLiteral("没有指定查找字段"));
    return out;
}

void FieldCatalogue::checkIndex(int f) const {
    if (f < 0 || f >= count()) throw DataSetError(QStringLiteral("字段序号%1超出范围").arg(f));
}

FieldAttr& FieldCatalogue::remembered(int f) {
    // The setters index m_defs with f right after this call and rely on it to throw first.
    checkIndex(f);
    return m_attrs[size_t(f)];
}

void FieldCatalogue::setReadOnly(int f, bool on) {
    remembered(f).readOnly = on;
    m_saved[upperKey(m_defs[f].name)] = m_attrs[size_t(f)];
}
void FieldCatalogue::setVisible(int f, bool on) {
    remembered(f).visible = on;
    m_saved[upperKey(m_defs[f].name)] = m_attrs[size_t(f)];
}
void FieldCatalogue::setLabel(int f, const QString& label) {
    remembered(f).label = label;
    m_saved[upperKey(m_defs[f].name)] = m_attrs[size_t(f)];
}
void FieldCatalogue::setFormat(int f, const QString& format) {
    remembered(f).format = format;
    m_saved[upperKey(m_defs[f].name)] = m_attrs[size_t(f)];
}

QString FieldCatalogue::label(int f) const {
    const QString& l = attr(f).label;
    return l.isEmpty() ? m_defs[f].name : l;
}

}  // namespace platform
