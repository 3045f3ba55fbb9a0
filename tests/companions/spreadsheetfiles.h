#pragma once
// Spreadsheets the tests write themselves: through libxlsxwriter as an office suite would,
// part by part through QuaZip where a feature needs hand-made XML (inline strings, the 1904
// date system), and damaged or disguised files.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QProcess>
#include <stdexcept>

namespace testfiles {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// The office-suite file (see make_spreadsheets.cpp): shared strings, numbers, a date, numbers
// as text, an empty row, a formula's cached value, 12 decimals and a site merged over two rows.
inline void writeOfficeXlsx(const QString& path) {
    QProcess p;
    p.start(QStringLiteral(MAKE_SPREADSHEETS_PATH), {QStringLiteral("office"), path});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("make_spreadsheets failed: " + p.readAllStandardError().toStdString());
}

inline void writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& parts) {
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate)) throw std::runtime_error("cannot create zip");
    for (const auto& [name, data] : parts) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            throw std::runtime_error("cannot add " + name.toStdString());
        f.write(data);
        f.close();
    }
    zip.close();
}

// Inline strings, rich-text runs, the 1904 date system, a custom date format, a boolean, an
// error value, a cell without its address, a control character escaped as _x000A_.
inline void writeHandmadeXlsx(const QString& path) {
    const QByteArray workbook =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr date1904="1"/><sheets><sheet name="隐藏" sheetId="2" state="hidden" r:id="rId2"/><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const QByteArray rels =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/data.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/hidden.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>)";
    const QByteArray styles =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy/m/d"/><numFmt numFmtId="165" formatCode="&quot;¥&quot;#,##0.00"/></numFmts>
<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
    const QByteArray sheet =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>结算网点</t></is></c><c r="B1" t="inlineStr"><is><r><t>金</t></r><r><t>额</t></r></is></c><c r="C1" t="inlineStr"><is><t>日期</t></is></c><c r="D1" t="inlineStr"><is><t>备注</t></is></c></row>
<row r="3"><c r="A3" t="inlineStr"><is><t>网点1</t></is></c><c r="B3" s="3"><v>12.5</v></c><c r="C3" s="1"><v>0</v></c><c r="D3" t="inlineStr"><is><t>第一行_x000A_第二行</t></is></c></row>
<row r="4"><c t="inlineStr"><is><t>网点2</t></is></c><c t="e"><v>#DIV/0!</v></c><c s="2"><v>44000.5</v></c><c t="b"><v>1</v></c></row>
</sheetData></worksheet>)";
    const QByteArray hidden =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>不该读到</t></is></c></row></sheetData></worksheet>)";
    writeZip(path, {{QStringLiteral("[Content_Types].xml"), "<Types/>"},
                    {QStringLiteral("xl/workbook.xml"), workbook},
                    {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                    {QStringLiteral("xl/styles.xml"), styles},
                    {QStringLiteral("xl/worksheets/data.xml"), sheet},
                    {QStringLiteral("xl/worksheets/hidden.xml"), hidden}});
}

// A compound document holding the stream an office suite writes for a password-protected
// xlsx: the header and the directory entry's UTF-16 name, nothing decryptable behind it.
inline QByteArray encryptedXlsxLookalike() {
    QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes += QByteArray(512 - 8, '\0');
    bytes += QByteArray(reinterpret_cast<const char*>(u"EncryptedPackage"), 32);
    bytes += QByteArray(1024, '\0');
    return bytes;
}

}  // namespace testfiles
