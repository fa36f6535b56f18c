/*
 * Parses the address leniently and passes it to the desktop's opener; whether opening succeeded is
 * ignored.
 */
#include "platform/qt/QtUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/qt/QtText.h"

namespace vexmora::platform {

void QtUrlOpener::Open(const Text& address) {
    QDesktopServices::openUrl(QUrl(ToQString(address), QUrl::TolerantMode));
}

} // namespace vexmora::platform
