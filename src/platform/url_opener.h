#pragma once

// Handing an address to the desktop: a web page to the default browser, a
// local folder to the file manager. The Linux form goes through
// QDesktopServices (xdg-open and the portal behind it). GUI thread only.
// Tests install a recording stand-in.

#include <QUrl>
#include <memory>

namespace zorv::platform {

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // True when the desktop took the address; false when nothing could open it.
    virtual bool open_url(const QUrl& url) = 0;
};

// The desktop's own handler.
std::unique_ptr<UrlOpener> make_url_opener();

}  // namespace zorv::platform
