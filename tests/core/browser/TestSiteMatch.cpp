// Which pages belong to an entry's site: registrable domains from the public
// suffix list, the scheme rule, loopback and IP hosts, and addresses that are
// no addresses.
#include "core/browser/SiteMatch.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace keyfort;

// Table-driven checks of MatchSite, BelongsToSite and RegistrableDomain: each slot ending in _data
// fills a table, and Qt Test runs the slot of the same name once per row with that row's values.
class TestSiteMatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchSite_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("belongs");
        // Builds every row of the table from plain C strings through fromUtf8, so an entry written
        // as UTF-8 bytes reaches MatchSite as Unicode text.
        const auto row = [](const char* name, const char* page, const char* entry, bool belongs) {
            QTest::newRow(name) << QString::fromUtf8(page) << QString::fromUtf8(entry) << belongs;
        };
        row("same host", "https://bank.example/login", "https://bank.example/", true);
        row("subdomain of the entry", "https://login.bank.example/a", "https://bank.example", true);
        row("entry on a subdomain", "https://bank.example/x", "https://www.bank.example/login", true);
        row("sibling subdomains", "https://auth.bank.example/", "https://www.bank.example/", true);
        // The host begins with the entry's domain, but its registrable domain is evil.test, so it
        // must not count as the bank's page.
        row("look-alike ending in another domain", "https://bank.example.evil.test/login",
            "https://bank.example", false);
        // Shares the ending bank.example as text only; the match must fall on a whole label, not
        // on part of one.
        row("look-alike prefix", "https://evilbank.example/", "https://bank.example/", false);
        row("other domain", "https://evil.test/", "https://bank.example/", false);
        // Under co.uk a registrable domain takes three labels, so both hosts come down to
        // example.co.uk.
        row("co.uk: same registrable domain", "https://a.shop.example.co.uk/", "https://www.example.co.uk/",
            true);
        row("co.uk: other owners", "https://other.co.uk/", "https://example.co.uk/", false);
        // github.io is a private suffix, so each user's name under it is a site of its own.
        row("private suffix: other user", "https://bob.github.io/", "https://alice.github.io/", false);
        row("private suffix: same user", "https://alice.github.io/x", "https://alice.github.io/", true);
        // An entry that is itself a public suffix has no registrable domain, so no page belongs to
        // it, not even one directly below it.
        row("entry is a public suffix itself", "https://alice.github.io/", "https://github.io/", false);
        row("port does not count", "https://bank.example:8443/", "https://bank.example/", true);
        row("case and trailing dot", "https://Login.BANK.example./", "https://bank.EXAMPLE", true);
        // The page gives the host in its ASCII xn-- form and the entry gives it as UTF-8; the two
        // must count as the same host.
        row("internationalized host, both forms", "https://xn--bcher-kva.example/",
            "https://b\xc3\xbc"
            "cher.example/",
            true);
        // An https entry refuses an http page, while an http entry accepts either scheme (the next
        // two rows).
        row("http page, https entry", "http://bank.example/", "https://bank.example/", false);
        row("http page, http entry", "http://bank.example/", "http://bank.example/", true);
        row("https page, http entry", "https://bank.example/", "http://bank.example/", true);
        // An entry without a scheme is held to the https rule, so an http page fails even on the
        // same host.
        row("entry without scheme counts as https", "http://www.bank.example/", "www.bank.example", false);
        row("entry without scheme, https page", "https://www.bank.example/", "www.bank.example/login", true);
        // Loopback entries are exempt from the https rule, and the port is ignored here too.
        row("loopback entry allows http", "http://localhost:8080/login", "https://localhost/", true);
        row("loopback IP entry allows http", "http://127.0.0.1:5000/", "https://127.0.0.1/", true);
        row("IPv6 loopback", "http://[::1]:8080/", "http://[::1]/", true);
        row("IP: same address", "https://192.0.2.7/", "https://192.0.2.7:444/", true);
        row("IP: other address", "https://192.0.2.8/", "https://192.0.2.7/", false);
        // An IP address is compared as a whole; a host that merely contains the address among its
        // labels does not match.
        row("IP: not a domain suffix", "https://1.192.0.2.7.evil.test/", "https://192.0.2.7/", false);
        // Only localhost itself counts as loopback; a name under it is an ordinary host and does
        // not match.
        row("other loopback host", "http://evil.localhost/", "http://localhost/", false);
        row("ftp page", "ftp://bank.example/", "https://bank.example/", false);
        row("file page", "file:///home/u/bank.example.html", "https://bank.example/", false);
        row("about:blank frame", "about:blank", "https://bank.example/", false);
        row("data page", "data:text/html,<p>bank.example</p>", "https://bank.example/", false);
        // The text before @ is user information; the real host is evil.test.
        row("user info in page address", "https://bank.example@evil.test/", "https://bank.example/", false);
        row("empty page", "", "https://bank.example/", false);
        row("empty entry", "https://bank.example/", "", false);
        row("garbage page", "https://exa mple^.com/", "https://bank.example/", false);
        row("garbage entry", "https://bank.example/", "::::", false);
        row("program entry", "https://bank.example/", "/usr/bin/xterm", false);
    }
    // The full result and the plain yes-or-no call must agree on every row.
    void matchSite()
    {
        QFETCH(QString, page);
        QFETCH(QString, entry);
        QFETCH(bool, belongs);
        QCOMPARE(MatchSite(page, entry).belongs, belongs);
        QCOMPARE(BelongsToSite(page, entry), belongs);
    }

    // pageHost is the page's full host, while entrySite is the entry's registrable domain, with
    // www and other subdomains dropped.
    void hostsForTheMessage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("pageHost");
        QTest::addColumn<QString>("entrySite");
        QTest::newRow("look-alike") << "https://bank.example.evil.test/login"
                                    << "https://www.bank.example/"
                                    << "bank.example.evil.test"
                                    << "bank.example";
        QTest::newRow("sign-in service") << "https://accounts.idp.test/"
                                         << "https://shop.example.co.uk/"
                                         << "accounts.idp.test"
                                         << "example.co.uk";
        // Under this domain the expected text shows the Unicode form first and the ASCII form in
        // parentheses after it.
        QTest::newRow("non-ASCII page host shown both ways")
            << "https://xn--bnk-qla.de/"
            << "https://bank.de/" << QString::fromUtf8("b\xc3\xa4nk.de (xn--bnk-qla.de)") << "bank.de";
        // Qt shows the Unicode form only under top-level domains with rules
        // against look-alike characters; elsewhere the ASCII form alone.
        QTest::newRow("non-ASCII host elsewhere shown in ASCII") << "https://xn--bnk-qla.example/"
                                                                 << "https://bank.example/"
                                                                 << "xn--bnk-qla.example"
                                                                 << "bank.example";
        QTest::newRow("IP entry") << "https://10.0.0.1/"
                                  << "https://192.0.2.7/"
                                  << "10.0.0.1"
                                  << "192.0.2.7";
        // A page with no host gives a null pageHost, while entrySite is still filled.
        QTest::newRow("no page host") << "about:blank"
                                      << "https://bank.example/" << QString() << "bank.example";
    }
    void hostsForTheMessage()
    {
        QFETCH(QString, page);
        QFETCH(QString, entry);
        QFETCH(QString, pageHost);
        QFETCH(QString, entrySite);
        const SiteMatch match = MatchSite(page, entry);
        QCOMPARE(match.pageHost, pageHost);
        QCOMPARE(match.entrySite, entrySite);
    }

    void registrableDomain_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::newRow("com") << "a.b.example.com"
                             << "example.com";
        QTest::newRow("co.uk") << "www.example.co.uk"
                               << "example.co.uk";
        // A bare suffix, an IP address and an empty host all give a null string rather than a
        // domain.
        QTest::newRow("suffix itself") << "co.uk" << QString();
        QTest::newRow("private suffix") << "x.alice.github.io"
                                        << "alice.github.io";
        QTest::newRow("IPv4") << "192.0.2.7" << QString();
        QTest::newRow("IPv6") << "2001:db8::1" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void registrableDomain()
    {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QCOMPARE(RegistrableDomain(host), domain);
    }
};

KEYFORT_TEST_MAIN_CORE(TestSiteMatch)
#include "TestSiteMatch.moc"
