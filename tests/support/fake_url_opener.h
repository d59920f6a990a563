#pragma once

// A stand-in for the desktop's address handler that records every address
// it is given and can refuse them all.

#include "platform/url_opener.h"

#include <QList>
#include <QUrl>

namespace zorv::test {

class RecordingUrlOpener final : public platform::UrlOpener
{
public:
    bool open_url(const QUrl& url) override
    {
        opened.append(url);
        return !refuse;
    }

    bool refuse = false;
    QList<QUrl> opened;  // every address asked for, in order
};

}  // namespace zorv::test
