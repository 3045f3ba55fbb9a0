// The grid's fields a sheet may fill, and which header goes to which field.
#include "rawsheet.h"

#include <platform/clientdataset.h>
#include <platform/datasetmodel.h>
#include <platform/dbgrideh.h>
#include <platform/inistorage.h>

#include <QCoreApplication>
#include <QDir>

namespace importexcel {

namespace {

// The ini section for what belongs to no single grid: the folder last used.
const QString kGeneral = QStringLiteral("General");

// Makes headers comparable: case, spaces and line breaks no longer count, so "Unit  Price" and
// "UNITPRICE" are equal.
QString normalized(const QString& s) {
    QString out = s.simplified().toUpper();
    out.remove(QLatin1Char(' '));
    return out;
}

// Counts the digit places after the point in the first part of a display format:
// "#,##0.00;(#,##0.00)" gives 2, "#,##0" gives 0. An empty format gives -1, as it tells nothing
// about decimals.
int decimalsOf(const QString& format) {
    const QString first = format.section(QLatin1Char(';'), 0, 0);
    const qsizetype dot = first.indexOf(QLatin1Char('.'));
    if (dot < 0) return format.isEmpty() ? -1 : 0;
    int n = 0;
    for (qsizetype i = dot + 1; i < first.size() && (first[i] == u'0' || first[i] == u'#'); ++i) ++n;
    return n;
}

}  // namespace

// Walks the columns in display order, so the mapping dialog gets the fields as the clerk sees
// them. A closed or missing data set gives an empty list, which runImport() turns into a message.
QList<TargetField> targetFields(const platform::DBGridEh& grid) {
    QList<TargetField> targets;
    const platform::DataSetModel* model = grid.dataModel();
    platform::ClientDataSet* ds = grid.dataSet();
    if (!model || !ds || !ds->active()) return targets;
    const QList<remote::FieldDef> defs = ds->fieldDefs();
    for (int c : grid.displayOrder()) {
        if (!grid.columnVisible(c)) continue;
        const platform::GridColumn col = model->column(c);
        const int field = model->fieldOfColumn(c);
        if (field < 0 || col.readOnly || col.checkBox || ds->fieldReadOnly(field)) continue;
        TargetField t;
        t.field = defs.at(field).name;
        t.title = col.title.isEmpty() ? ds->fieldDisplayLabel(field) : col.title;
        t.type = defs.at(field).type;
        const QString format = col.displayFormat.isEmpty() ? ds->fieldDisplayFormat(field) : col.displayFormat;
        t.decimals = t.type == remote::FieldType::Float ? decimalsOf(format) : -1;
        // Two columns may show the same field; the first one displayed gives the title and the
        // format.
        bool seen = false;
        for (const TargetField& o : targets) seen = seen || o.field == t.field;
        if (!seen) targets << t;
    }
    return targets;
}

// Tries for each field, in this order, the remembered header, the column title, the lower part of
// a two-level title and the field name. A field without a match is left out of the mapping.
ColumnMapping guessMapping(const QList<TargetField>& targets, const QStringList& headers,
                           const QMap<QString, QString>& remembered) {
    ColumnMapping mapping;
    QList<QString> norm;
    for (const QString& h : headers) norm << normalized(h);
    auto find = [&](const QString& name) -> int {
        // An empty name must not match an empty header. With equal headers, indexOf() takes the
        // leftmost.
        const QString n = normalized(name);
        return n.isEmpty() ? -1 : int(norm.indexOf(n));
    };
    for (const TargetField& t : targets) {
        int column = -1;
        const auto r = remembered.constFind(t.field);
        if (r != remembered.constEnd()) {
            if (r.value().isEmpty()) continue;  // the clerk chose not to import it
            column = find(r.value());
        }
        if (column < 0) column = find(t.title);
        // A two-level title may be written as its lower part alone.
        if (column < 0 && t.title.contains(QLatin1Char('|'))) column = find(t.title.section(QLatin1Char('|'), 1));
        if (column < 0) column = find(t.field);
        if (column >= 0) mapping.insert(t.field, column);
    }
    return mapping;
}

MappingMemory::MappingMemory(QString iniPath) : m_path(std::move(iniPath)) {}

QString MappingMemory::defaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ImportFromExcel.ini"));
}

// Names the grid by its chain of object names, outermost first: a Grid1 in Panel1 in Form1 gives
// "Form1.Panel1.Grid1". The walk stops at the first unnamed parent. Renaming an object in the
// chain loses what was remembered.
QString MappingMemory::sectionOf(const platform::DBGridEh& grid) {
    QStringList names;
    for (const QObject* o = &grid; o; o = o->parent()) {
        if (o->objectName().isEmpty()) break;
        names.prepend(o->objectName());
    }
    return names.isEmpty() ? QStringLiteral("Grid") : names.join(QLatin1Char('.'));
}

QMap<QString, QString> MappingMemory::load(const QString& section) const {
    QMap<QString, QString> out;
    const platform::IniStorage ini(m_path);
    // Keys come out in upper case, and guessMapping() compares them case-sensitively with the
    // field names.
    for (const QString& key : ini.keys(section)) out.insert(key.toUpper(), ini.readString(section, key));
    return out;
}

// Stores the header's text and not its column number, so the mapping still holds when a later file
// has its columns in another order.
bool MappingMemory::save(const QString& section, const QList<TargetField>& targets, const QStringList& headers,
                         const ColumnMapping& mapping) {
    QList<std::pair<QString, QString>> values;
    for (const TargetField& t : targets) {
        const int column = mapping.value(t.field, -1);
        // An unmapped field is remembered as such, so that a guess does not bring it back.
        values << std::pair{t.field, column >= 0 && column < headers.size() ? headers[column] : QString()};
    }
    platform::IniStorage ini(m_path);
    return ini.writeValues(section, values);
}

QString MappingMemory::lastFolder() const {
    return platform::IniStorage(m_path).readString(kGeneral, QStringLiteral("LastFolder"));
}

void MappingMemory::setLastFolder(const QString& folder) {
    platform::IniStorage(m_path).writeString(kGeneral, QStringLiteral("LastFolder"), folder);
}

}  // namespace importexcel
