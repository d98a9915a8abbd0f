/*
 * Parses page and entry addresses into lowercase ASCII-compatible hosts and reduces each host to
 * its site: the registrable domain from the public suffix list, or the host itself where there is
 * none. It then compares the two sites, and requires that the page's scheme be acceptable for the
 * entry. The suffix list is loaded once into a function-local static and shared by all calls.
 */
#include "core/browser/SiteMatch.h"

#include <QRegularExpression>
#include <QUrl>
#include <libpsl.h>
#include <memory>

namespace keyfort {

namespace {

// The public suffix list: the newest of Debian's data file and the list built
// into libpsl, loaded once.
const psl_ctx_t* SuffixList()
{
    struct Holder
    {
        // psl_latest may return null; list then falls back to the built-in list, which loaded does
        // not own. Member order matters, because list reads loaded.
        std::unique_ptr<psl_ctx_t, decltype(&psl_free)> loaded{psl_latest(nullptr), &psl_free};
        const psl_ctx_t* list = loaded ? loaded.get() : psl_builtin();
    };
    static const Holder holder;
    return holder.list;
}

struct Address
{
    QString scheme;
    QString host; // lowercase, ASCII-compatible form, no trailing dot
    QString shownHost;
};

Address ParseAddress(QString text, bool schemeOptional)
{
    text = text.trimmed();
    if (schemeOptional && !text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    Address address;
    // An invalid address gives an empty Address, and an empty host makes any match fail.
    if (!url.isValid())
        return address;
    address.scheme = url.scheme().toLower();
    address.host = url.host(QUrl::FullyEncoded).toLower();
    // "example.com." becomes "example.com", so a trailing dot does not change the site.
    while (address.host.endsWith(QLatin1Char('.')))
        address.host.chop(1);
    if (address.host.isEmpty() || address.host.startsWith(QLatin1Char('.')))
        return {};
    // A host in another script is shown in both forms, so a look-alike of a
    // known name can be told from the name.
    const QString unicode = QUrl::fromAce(address.host.toLatin1());
    address.shownHost =
        unicode == address.host ? address.host : QStringLiteral("%1 (%2)").arg(unicode, address.host);
    return address;
}

bool IsIpAddress(const QString& host)
{
    // A host with a colon can only be IPv6 here, since QUrl's host() carries no port.
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]+(\\.[0-9]+){3}$"));
    return host.contains(QLatin1Char(':')) || ipv4.match(host).hasMatch();
}

QString SiteOf(const QString& host)
{
    const QString domain = RegistrableDomain(host);
    return domain.isEmpty() ? host : domain;
}

} // namespace

QString RegistrableDomain(const QString& host)
{
    if (host.isEmpty() || IsIpAddress(host))
        return {};
    const QByteArray ascii = host.toLower().toUtf8();
    const char* domain = psl_registrable_domain(SuffixList(), ascii.constData());
    // libpsl returns null for a public suffix itself, such as "co.uk".
    return domain ? QString::fromUtf8(domain) : QString();
}

bool IsLoopbackHost(const QString& host)
{
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")) ||
           h == QLatin1String("::1") || (IsIpAddress(h) && h.startsWith(QLatin1String("127.")));
}

SiteMatch MatchSite(const QString& pageUrl, const QString& entryAddress)
{
    const Address page = ParseAddress(pageUrl, false);
    const Address entry = ParseAddress(entryAddress, true);
    SiteMatch match;
    match.pageHost = page.shownHost;
    // When the entry cannot be parsed, belongs stays false and entrySite stays empty, but pageHost
    // is still filled.
    if (entry.host.isEmpty())
        return match;
    const QString entrySite = SiteOf(entry.host);
    match.entrySite = QUrl::fromAce(entrySite.toLatin1());
    if (page.host.isEmpty())
        return match;
    const bool schemeOk = page.scheme == QLatin1String("https") ||
                          (page.scheme == QLatin1String("http") &&
                           (entry.scheme == QLatin1String("http") || IsLoopbackHost(entry.host)));
    match.belongs = schemeOk && SiteOf(page.host) == entrySite;
    return match;
}

bool BelongsToSite(const QString& pageUrl, const QString& entryAddress)
{
    return MatchSite(pageUrl, entryAddress).belongs;
}

} // namespace keyfort
