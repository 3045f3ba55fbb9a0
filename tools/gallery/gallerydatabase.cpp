/*
 * Writes a temporary SQL database with a fixed tree of sites, then opens it through the embedded
 * server. The head office's name comes from the caller, so the same name must be used for the
 * login that queries it. Two finance centers, three sites under one and two under the other, and
 * two sites directly under the head office make up the tree.
 */
#include "gallerydatabase.h"

#include <bstore/database.h>

#include <bsrv/embeddedsession.h>

#include <stdexcept>

GalleryDatabase::GalleryDatabase(const QString& headOffice) {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder for the gallery's database");
    const QString path = m_dir.filePath(QStringLiteral("gallery.db"));
    {
        // This block closes the writing connection before the embedded server opens the same file.
        bstore::Database db(path.toStdString());
        db.init();
        QString sql;
        struct Site {
            const char* name;
            const char* code;
            const char* type;
            const char* superior;
            const char* center;
        };
        const QString hq = headOffice;
        // The table below keeps bare pointers into this buffer, so it must outlive the loop that
        // reads them.
        const QByteArray hqUtf8 = hq.toUtf8();
        const Site sites[] = {
            {hqUtf8.constData(), "001", "总部", "", hqUtf8.constData()},
            {"华东财务中心", "100", "一级财务中心", hqUtf8.constData(), "华东财务中心"},
            {"杭州西湖", "101", "网点", "华东财务中心", "华东财务中心"},
            {"宁波江北", "102", "网点", "华东财务中心", "华东财务中心"},
            {"上海浦东", "103", "网点", "华东财务中心", "华东财务中心"},
            {"华北财务中心", "200", "一级财务中心", hqUtf8.constData(), "华北财务中心"},
            {"北京朝阳", "201", "网点", "华北财务中心", "华北财务中心"},
            {"天津河西", "202", "网点", "华北财务中心", "华北财务中心"},
            {"直营一部", "301", "网点", hqUtf8.constData(), hqUtf8.constData()},
            {"直营二部", "302", "网点", hqUtf8.constData(), hqUtf8.constData()},
        };
        // The five-argument arg() fills all places in one pass, so a %1 inside a value would not
        // be replaced again. nullif stores NULL as the head office's superior.
        for (const Site& s : sites)
            sql += QStringLiteral(
                       "insert into TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER) "
                       "values ('%1', '%2', '%3', nullif('%4', ''), '%5');\n")
                       .arg(QString::fromUtf8(s.name), QString::fromUtf8(s.code), QString::fromUtf8(s.type),
                            QString::fromUtf8(s.superior), QString::fromUtf8(s.center));
        // Already an account holder at the head office: not offered again.
        sql += QStringLiteral(
                   "insert into TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) values ('%1', '直营二部', 1);\n")
                   .arg(hq);
        db.exec(sql.toStdString());
    }
    m_server = bsrv::EmbeddedSession::open(path);
}

// Defined here because the header only declares the server type. Members go in reverse order: the
// server first, then the folder with its file.
GalleryDatabase::~GalleryDatabase() = default;
