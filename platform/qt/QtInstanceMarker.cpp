#include "platform/qt/QtInstanceMarker.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/qt/QtText.h"

namespace vexmora::platform {
namespace {

// What a later copy sends; anything else on the socket is ignored.
constexpr char kRaiseRequest[] = "raise\n";
constexpr qint64 kLongestRequest = 64;
// How long a later copy waits for the running copy to take its request, and how long the
// running copy keeps a client that sends nothing useful.
constexpr int kRequestTimeoutMs = 1000;
constexpr int kIdleClientMs = 5000;

// A folder only this user can use: $XDG_RUNTIME_DIR, else <temp>/vexmora-<uid> made 0700.
// Empty when no such folder can be had (another user owns the name, say).
QString MarkerFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime;
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/vexmora-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // A name someone else made first (or a link to elsewhere) is not ours to use.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
        return {};
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return {};
    }
    return folder;
}

// A name from the marker's name that is one file name.
QString FileStem(const Text& name) {
    QString stem = ToQString(name);
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
    return stem.isEmpty() ? QStringLiteral("marker") : stem;
}

class QtInstanceMarker : public InstanceMarker {
public:
    explicit QtInstanceMarker(const Text& name) : folder_(MarkerFolder()) {
        if (!folder_.isEmpty()) {
            const QString stem = folder_ + QLatin1Char('/') + FileStem(name);
            lock_ = std::make_unique<QLockFile>(stem + QStringLiteral(".lock"));
            socketPath_ = stem + QStringLiteral(".socket");
        }
    }

    bool Claim(std::function<void()> onRaiseRequest) override {
        if (!lock_) {
            return true;
        }
        // Only a holder that is gone counts as stale, however long a live one has held it.
        lock_->setStaleLockTime(0);
        if (!lock_->tryLock(0)) {
            // Only a live holder stops this copy; a lock that cannot be made at all does not.
            return lock_->error() != QLockFile::LockFailedError;
        }
        onRaise_ = std::move(onRaiseRequest);
        Listen();
        return true;
    }

    void RequestRaise() override {
        if (socketPath_.isEmpty()) {
            return;
        }
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (!socket.waitForConnected(kRequestTimeoutMs)) {
            return;
        }
        socket.write(kRaiseRequest);
        socket.waitForBytesWritten(kRequestTimeoutMs);
        socket.disconnectFromServer();
    }

private:
    // Safe to clear the socket's name first: only the lock's holder gets here.
    void Listen() {
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) {
            server_.reset();
            return;
        }
        QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
            while (QLocalSocket* client = server_->nextPendingConnection()) {
                Serve(client);
            }
        });
    }

    // Takes the client's one line as it arrives; never waits on the client.
    void Serve(QLocalSocket* client) {
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QLocalSocket::readyRead, client,
                         [this, client] { ReadRequest(client); });
        QTimer::singleShot(kIdleClientMs, client, &QLocalSocket::abort);
        ReadRequest(client);
    }

    void ReadRequest(QLocalSocket* client) {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() > kLongestRequest) {
                client->abort();
            }
            return;
        }
        const bool raise = client->readLine(kLongestRequest + 1) == kRaiseRequest;
        client->abort();
        if (raise && onRaise_) {
            // Queued, so the handler runs outside the socket's signal.
            QMetaObject::invokeMethod(server_.get(), onRaise_, Qt::QueuedConnection);
        }
    }

    QString folder_;
    QString socketPath_;
    std::function<void()> onRaise_;
    std::unique_ptr<QLockFile> lock_;
    // Declared after the lock so it closes first: a copy that finds the lock free never reaches
    // the socket of a copy on its way out.
    std::unique_ptr<QLocalServer> server_;
};

} // namespace

std::unique_ptr<InstanceMarker> MakeInstanceMarker(const Text& name) {
    return std::make_unique<QtInstanceMarker>(name);
}

} // namespace vexmora::platform
