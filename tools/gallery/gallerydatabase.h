#pragma once
// A small settlement database in a temporary folder for the pieces that query a server: a head
// office, two finance centers and their sites, one of which already holds an account at the
// head office (the site picker leaves it out). Queried through the embedded server core.

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace remote {
class RemoteServer;
}
namespace platform {
using remote::RemoteServer;
}

class GalleryDatabase {
public:
    // Throws std::exception when the database cannot be made.
    explicit GalleryDatabase(const QString& headOffice);
    ~GalleryDatabase();

    platform::RemoteServer* server() const { return m_server.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<platform::RemoteServer> m_server;
};
