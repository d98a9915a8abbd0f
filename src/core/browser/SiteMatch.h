#pragma once

// Which pages an entry's credentials may go to: a page belongs to an entry's
// site when both hosts have the same registrable domain (the public suffix
// list decides where that begins: "a.example.co.uk" and "b.example.co.uk"
// share "example.co.uk", "alice.github.io" and "bob.github.io" share nothing),
// and the page is https, or http where the entry's own address is http or
// names a loopback host. The port does not count.

#include <QString>

namespace keyfort {

struct SiteMatch
{
    // The page may receive the entry's credentials.
    bool belongs = false;
    // The page's host, for telling the user (empty when the address has none).
    QString pageHost;
    // The entry's site: the registrable domain of its address's host, or the
    // host itself where it has none (an IP address, "localhost").
    QString entrySite;
};

// Checks a page address against an entry's address. An entry address without a
// scheme ("www.example.com") counts as https.
SiteMatch MatchSite(const QString& pageUrl, const QString& entryAddress);

// Shorthand of MatchSite(...).belongs.
bool BelongsToSite(const QString& pageUrl, const QString& entryAddress);

// The registrable domain of a host (lowercase, in ASCII-compatible form):
// empty for an IP address, a public suffix itself or an empty host.
QString RegistrableDomain(const QString& host);

// The host is "localhost" (or under it), in 127.0.0.0/8, or ::1.
bool IsLoopbackHost(const QString& host);

} // namespace keyfort
