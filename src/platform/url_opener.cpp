/*
 * Opens addresses through QDesktopServices; an invalid one returns false without the desktop being
 * asked.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace zorv::platform {

namespace {

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open_url(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};

}  // namespace

std::unique_ptr<UrlOpener> make_url_opener()
{
    return std::make_unique<DesktopUrlOpener>();
}

}  // namespace zorv::platform
