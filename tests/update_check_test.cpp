#include "frontend/update_check.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/http_get.h"
#include "runtime/build_config.h"
#include "runtime/save_state.h"

namespace {

namespace uc = quarvel::update_check;

// ---------------------------------------------------------------------------
// Version texts.

struct ParseCase {
    char const* name;
    char const* tag;
    std::vector<int> parts;  // empty: no version
};

// The limit holds for each part by itself: 1000000 passes in first or second place and 1000001
// fails. The twenty-digit row is larger than a 64-bit integer can hold, so it also covers a parser
// that would wrap around instead of refusing.
TEST(UpdateCheck, ParseVersion) {
    ParseCase const cases[] = {
        {"three parts", "1.2.3", {1, 2, 3}},
        {"upper-case v", "V1.2.3", {1, 2, 3}},
        {"lower-case v", "v1.2.3", {1, 2, 3}},
        {"two parts", "V0.15", {0, 15}},
        {"one part", "10", {10}},
        {"leading zeros", "007.01", {7, 1}},
        {"largest part", "1000000", {1000000}},
        {"largest part after a dot", "1.1000000", {1, 1000000}},
        {"part too large", "1000001", {}},
        {"part far too large", "v1.99999999999999999999", {}},
        {"suffix", "1.0.0-beta", {}},
        {"double dot", "1..2", {}},
        {"final dot", "1.", {}},
        {"leading dot", ".1", {}},
        {"empty", "", {}},
        {"lone V", "V", {}},
        {"lone v", "v", {}},
        {"two vs", "vv1", {}},
        {"blank inside", "1. 2", {}},
        {"leading blank", " 1.2", {}},
        {"trailing blank", "1.2 ", {}},
        {"sign", "-1", {}},
        {"word", "latest", {}},
        {"path characters", "1.0/../x", {}},
    };
    for (ParseCase const& c : cases) {
        EXPECT_EQ(uc::parse_version(c.tag), c.parts) << c.name;
    }
}

TEST(UpdateCheck, ParseVersionStopsAtEmbeddedNul) {
    // The length 5 is given because the char const* constructor would stop at the NUL and pass a
    // valid "1.2". The literal is split so that the 3 does not become part of the octal escape.
    // The parser thus sees 1, dot, 2, NUL, 3 and has to refuse the whole text.
    EXPECT_TRUE(uc::parse_version(std::string("1.2\0"
                                              "3",
                                              5))
                    .empty());
}

struct NewerCase {
    char const* name;
    char const* candidate;
    char const* current;
    bool newer;
};

// Parts are compared as numbers from the left, and a missing part counts as 0. For 0.10.0 against
// 0.9.9 the first parts tie and 10 beats 9, although as text "10" sorts before "9". If either side
// is not a version the result is false, so a bad tag cannot raise a notice.
constexpr NewerCase kNewerCases[] = {
    {"minor step with v", "V0.16.0", "0.15.26", true},
    {"missing part is zero", "1.0", "1.0.0", false},
    {"missing part is zero, other side", "1.0.0", "1.0", false},
    {"equal", "0.15.26", "0.15.26", false},
    {"equal with and without v", "v2.1", "2.1", false},
    {"older", "0.15.25", "0.15.26", false},
    {"numeric, not text, order", "0.10.0", "0.9.9", true},
    {"longer and higher", "1.0.0.1", "1.0", true},
    {"first part decides", "2.0", "1.99.99", true},
    {"candidate no version", "latest", "0.1.0", false},
    {"current no version", "9.9.9", "", false},
    {"both empty", "", "", false},
    {"candidate with suffix", "99.0.0-rc1", "0.1.0", false},
};

TEST(UpdateCheck, IsNewer) {
    for (NewerCase const& c : kNewerCases) {
        EXPECT_EQ(uc::is_newer(c.candidate, c.current), c.newer) << c.name;
    }
}

struct JsonCase {
    char const* name;
    char const* json;
    char const* tag;
};

constexpr JsonCase kJsonCases[] = {
    {"blanks around the colon", "{\"url\": \"x\", \"tag_name\" \t:\n \"V0.16.0\", \"name\": \"y\"}",
     "V0.16.0"},
    {"compact", "{\"tag_name\":\"1.2.3\"}", "1.2.3"},
    {"first member is a word",
     "{\"tag_name\": \"nightly\", \"assets\": [{\"tag_name\": \"1.0.0\"}]}", ""},
    {"first member wins", "{\"tag_name\": \"1.0.0\", \"x\": {\"tag_name\": \"2.0.0\"}}", "1.0.0"},
    {"no member", "{\"name\": \"1.0.0\"}", ""},
    {"name without quotes", "{tag_name: \"1.0.0\"}", ""},
    {"longer name", "{\"tag_names\": \"1.0.0\"}", ""},
    {"no colon", "{\"tag_name\" \"1.0.0\"}", ""},
    {"number, not text", "{\"tag_name\": 100}", ""},
    {"no closing quote", "{\"tag_name\": \"1.0.0", ""},
    {"ends after the name", "{\"tag_name\"", ""},
    {"ends after the colon", "{\"tag_name\":  ", ""},
    {"escape is not decoded", "{\"tag_name\": \"1.0\\u002e1\"}", ""},
    {"value with suffix", "{\"tag_name\": \"v1.0.0-beta\"}", ""},
    {"empty value", "{\"tag_name\": \"\"}", ""},
    {"empty record", "", ""},
};

TEST(UpdateCheck, TagFromJson) {
    for (JsonCase const& c : kJsonCases) {
        EXPECT_EQ(uc::tag_from_json(c.json), c.tag) << c.name;
    }
}

// One leading v or V is dropped and the rest is passed on unchecked: "vv1" becomes "v1" and "x1"
// stays as it is. Whether the text is a version is not decided here.
TEST(UpdateCheck, DisplayVersion) {
    struct Case {
        char const* tag;
        char const* shown;
    };
    constexpr Case kCases[] = {
        {"V0.16.0", "0.16.0"}, {"v1.2", "1.2"}, {"1.2.3", "1.2.3"}, {"", ""},
        {"vv1", "v1"},         {"V", ""},       {"x1", "x1"},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(uc::display_version(c.tag), c.shown) << c.tag;
    }
}

// The tag becomes part of an address, so a text that does not parse as a version yields an empty
// address instead of a partly cleaned one. A valid tag keeps its v, because the page is named
// after the tag itself and not after the displayed version.
TEST(UpdateCheck, ReleasePageOnlyForVersions) {
    std::string const prefix = std::string(quarvel::build::kUpdatePage) + "/releases/tag/";
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // same idiom is used for request lines further down.
    EXPECT_EQ(prefix.rfind("https://", 0), 0U);
    EXPECT_EQ(uc::release_page("V0.16.0"), prefix + "V0.16.0");
    EXPECT_EQ(uc::release_page("1.2"), prefix + "1.2");
    for (char const* bad :
         {"", "v", "1.0-beta", "../../evil", "1.0\" onload=x", "1.0 --flag", "javascript:1"}) {
        EXPECT_EQ(uc::release_page(bad), "") << bad;
    }
}

TEST(UpdateCheck, RequestAddress) {
    EXPECT_EQ(uc::latest_release_url(), std::string("https://") + quarvel::build::kUpdateHost +
                                            "/repos/" + quarvel::build::kUpdateOwner + "/" +
                                            quarvel::build::kUpdateRepo + "/releases/latest");
}

// If the program's own version did not parse, is_newer would answer false for whatever tag came
// back, as the "current no version" row shows, and no update would be reported.
TEST(UpdateCheck, OwnVersionIsAVersion) {
    EXPECT_EQ(uc::own_version(), quarvel::savestate::game_version());
    EXPECT_FALSE(uc::parse_version(uc::own_version()).empty());
}

// ---------------------------------------------------------------------------
// The answer's way from the check to the main loop.

std::string capture_accept(std::string const& tag, std::string* kept) {
    ::testing::internal::CaptureStderr();
    *kept = uc::accept_answer(tag);
    // Ends the capture begun above and returns what was written to stderr in between. The log text
    // is the return value, so the tag that accept_answer keeps goes out through the pointer.
    return ::testing::internal::GetCapturedStderr();
}

// The tag is kept only if it is newer than the running version. Other non-empty tags, even a word
// such as "nightly", are logged as the latest and give an empty result. The "100%s" row shows that
// the tag is printed as data and not used as a format string.
TEST(UpdateCheck, AcceptAnswerLogsOneLine) {
    std::string const own = uc::own_version();
    struct Case {
        std::string tag;
        std::string line;
        std::string kept;
    };
    Case const cases[] = {
        {"99.0.0", "[I][app] update check: 99.0.0 is out (this is " + own + ")\n", "99.0.0"},
        {"V99.1", "[I][app] update check: V99.1 is out (this is " + own + ")\n", "V99.1"},
        {own, "[I][app] update check: " + own + " is the latest (this is " + own + ")\n", ""},
        {"0.0.1", "[I][app] update check: 0.0.1 is the latest (this is " + own + ")\n", ""},
        {"nightly", "[I][app] update check: nightly is the latest (this is " + own + ")\n", ""},
        {"100%s", "[I][app] update check: 100%s is the latest (this is " + own + ")\n", ""},
        {"", "[I][app] update check: no answer\n", ""},
    };
    for (Case const& c : cases) {
        // Starts out non-empty, so that an expected empty result has to come from the call.
        std::string kept = "untouched";
        EXPECT_EQ(capture_accept(c.tag, &kept), c.line) << c.tag;
        EXPECT_EQ(kept, c.kept) << c.tag;
    }
}

// A version given as an argument yields a finished answer at once, without a fetch. These starts
// must not use up the process's single check thread either, because AtMostOneThreadPerProcess
// needs it.
TEST(UpdateCheck, LatestVersionArgumentIsAnAnswerWithoutAsking) {
    int fetches = 0;
    // Counts its calls instead of fetching, so the final check for 0 covers all five starts in
    // this test.
    uc::Fetch const counting = [&fetches](std::string*) {
        ++fetches;
        return false;
    };
    std::shared_ptr<uc::UpdateAnswer> answer = uc::start("99.0.0", true, false, counting);
    ASSERT_TRUE(answer);
    std::optional<std::string> const tag = uc::take_answer(answer);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(*tag, "99.0.0");
    EXPECT_FALSE(answer) << "the answer is taken once";
    std::string kept;
    EXPECT_EQ(capture_accept(*tag, &kept),
              "[I][app] update check: 99.0.0 is out (this is " + uc::own_version() + ")\n");
    EXPECT_EQ(kept, "99.0.0");

    // The argument wins over the settings and automatic runs alike.
    for (bool const check : {false, true}) {
        for (bool const autotest : {false, true}) {
            std::shared_ptr<uc::UpdateAnswer> again = uc::start("0.0.1", check, autotest, counting);
            ASSERT_TRUE(again);
            // Declared after the shared pointer and therefore destroyed before it: the mutex is
            // unlocked while the answer that contains it still exists.
            std::lock_guard<std::mutex> lock(again->mutex);
            EXPECT_TRUE(again->done);
            EXPECT_EQ(again->tag, "0.0.1");
        }
    }
    EXPECT_EQ(fetches, 0);
}

// Walks through the three states a poller can meet: no answer object, one still pending, and one
// that is done. Taking a finished answer resets the caller's pointer, so the next poll falls back
// to the first state.
TEST(UpdateCheck, TakeAnswerWaitsForDone) {
    std::shared_ptr<uc::UpdateAnswer> none;
    EXPECT_FALSE(uc::take_answer(none).has_value());

    auto answer = std::make_shared<uc::UpdateAnswer>();
    EXPECT_FALSE(uc::take_answer(answer).has_value());
    EXPECT_TRUE(answer) << "a pending answer is polled again next pass";
    {
        // The inner scope matters: take_answer drops the pointer, which is the sole owner here,
        // and the mutex would otherwise be destroyed while still locked. Tag and flag are set
        // under one lock so that done is not seen without its tag.
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->tag = "1.2.3";
        answer->done = true;
    }
    std::optional<std::string> const tag = uc::take_answer(answer);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(*tag, "1.2.3");
    EXPECT_FALSE(answer);
    EXPECT_FALSE(uc::take_answer(answer).has_value());
}

// run_check is called directly, without a thread, so the answer can be read afterwards without
// locking. It has to set done on failure too, or a poller would wait for ever. The third row has a
// usable body but a failed fetch, which shows that the return value decides.
TEST(UpdateCheck, RunCheckPublishesTheTag) {
    struct Case {
        char const* name;
        bool ok;
        char const* body;
        char const* tag;
    };
    constexpr Case kCases[] = {
        {"answer with a version", true, "{\"tag_name\": \"v2.0.1\"}", "v2.0.1"},
        {"answer without a version", true, "{\"tag_name\": \"soon\"}", ""},
        {"failed request with a body", false, "{\"tag_name\": \"v2.0.1\"}", ""},
        {"empty answer", true, "", ""},
    };
    for (Case const& c : kCases) {
        uc::UpdateAnswer answer;
        uc::run_check(answer, [&c](std::string* body) {
            *body = c.body;
            return c.ok;
        });
        EXPECT_TRUE(answer.done) << c.name;
        EXPECT_EQ(answer.tag, c.tag) << c.name;
    }
    uc::UpdateAnswer answer;
    // Calling an empty std::function throws std::bad_function_call, so run_check has to notice the
    // missing fetch and still finish with an empty tag.
    uc::run_check(answer, uc::Fetch{});
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(answer.tag, "");
}

// Waits, boundedly, for the check's thread to finish.
bool wait_done(uc::UpdateAnswer& answer) {
    // 2000 rounds of 10 ms give the thread at least 20 s, after which the caller's assertion fails
    // instead of hanging the test program.
    for (int i = 0; i < 2000; ++i) {
        {
            // Held just for the look at done and released before the sleep, otherwise the check's
            // thread could hardly get in to publish its result.
            std::lock_guard<std::mutex> lock(answer.mutex);
            if (answer.done) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The one test in this program that lets a check thread start: only the
// first start of a process may do so.
TEST(UpdateCheck, AtMostOneThreadPerProcess) {
    // Atomic because the fetch runs on the check's thread while the test reads the count.
    std::atomic<int> fetches{0};
    auto fetch = [&fetches](std::string* body) {
        ++fetches;
        *body = "{\"tag_name\": \"V3.4.5\"}";
        return true;
    };
    // The three refused starts return null and must leave the process's one thread unused, since
    // the start after them has to succeed.
    EXPECT_FALSE(uc::start("", false, false, fetch)) << "checking off";
    EXPECT_FALSE(uc::start("", true, true, fetch)) << "automatic test run";
    EXPECT_FALSE(uc::start("", false, true, fetch));

    std::shared_ptr<uc::UpdateAnswer> answer = uc::start("", true, false, fetch);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(wait_done(*answer));
    std::optional<std::string> const tag = uc::take_answer(answer);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(*tag, "V3.4.5");
    EXPECT_EQ(fetches.load(), 1);

    // Same arguments as the successful start, so the refusal can only come from the earlier check,
    // even though its answer has already been taken.
    EXPECT_FALSE(uc::start("", true, false, fetch)) << "a second check";
    // No fetch may start, so there is nothing to wait for: a short wait gives
    // one that wrongly started the time to be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fetches.load(), 1);
}

// The first row meets all the conditions and each later row breaks exactly one of them, so a
// condition dropped from notice_due makes its own row fail.
TEST(UpdateCheck, NoticeIsDueOnce) {
    struct Case {
        char const* name;
        char const* latest;
        bool noticed, menu_open, front_home, game_ready;
        bool due;
    };
    constexpr Case kCases[] = {
        {"all met", "V9.0", false, true, true, true, true},
        {"no newer version", "", false, true, true, true, false},
        {"already noticed", "V9.0", true, true, true, true, false},
        {"menu closed", "V9.0", false, false, true, true, false},
        {"in-game menu", "V9.0", false, true, false, true, false},
        {"game not at its title", "V9.0", false, true, true, false, false},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(uc::notice_due(c.latest, c.noticed, c.menu_open, c.front_home, c.game_ready),
                  c.due)
            << c.name;
    }
    // The title shows the version without its v, as display_version does. The texts and the
    // lifetime of 8000 ms are fixed here, so changing them means changing this test as well.
    EXPECT_EQ(uc::notice_title("V0.16.0"), "VERSION 0.16.0 IS OUT");
    EXPECT_EQ(uc::notice_title("2.1"), "VERSION 2.1 IS OUT");
    EXPECT_STREQ(uc::kNoticeKind, "NEW VERSION");
    EXPECT_STREQ(uc::kNoticeBody, "Pick NEW VERSION below. Off: OPTIONS > EXTRAS.");
    EXPECT_EQ(uc::kNoticeLifetimeMs, 8000U);
}

// ---------------------------------------------------------------------------
// A certificate authority and TLS server of the test's own, on 127.0.0.1.

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The generator returns null on failure, which becomes an empty Key. Callers test for that before
// using it.
Key make_key() { return Key(EVP_EC_gen("P-256")); }

// Builds one extension from OpenSSL's text notation and appends it. Some values are computed from
// the certificates, so call order matters: "hash" needs the subject's public key to be set, and
// "keyid" needs an issuer that already carries its own key identifier.
bool add_extension(X509* cert, X509* issuer, int nid, char const* value) {
    X509V3_CTX ctx;
    // States that there is no configuration database, so the value texts have to be complete in
    // themselves and cannot refer to a named section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    // X509_add_ext stores a copy and -1 means append, so the extension made here is freed whether
    // or not the call succeeded.
    bool const ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Signs with `issuer_key`; a null issuer makes the certificate self-signed.
Cert make_cert(char const* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               long serial, char const* alt_name) {
    Cert cert(X509_new());
    if (!cert) return {};
    X509* c = cert.get();
    // Success is chained through ok: after the first failure the remaining steps are skipped and
    // an empty Cert is returned. The version field counts from zero, so 2 means X.509 v3, which
    // extensions require. The validity runs from an hour ago to a day ahead, which leaves room for
    // a clock that is set back slightly during the run.
    bool ok =
        X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(c), 86400) != nullptr && X509_set_pubkey(c, key) == 1;
    // This pointer leads into the certificate itself, so adding the CN entry changes the subject
    // in place and there is nothing to free.
    X509_NAME* name = X509_get_subject_name(c);
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<unsigned char const*>(common_name), -1,
                                          -1, 0) == 1;
    // For a self-signed certificate the issuer name is copied from its own subject, which is why
    // the CN has to be added first.
    X509* const signer = issuer != nullptr ? issuer : c;
    ok = ok && X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1;
    if (issuer == nullptr) {
        // An authority must be marked as a CA and allowed to sign certificates, or the chain check
        // refuses what it issued. alt_name is not used on this path, so callers pass null for it.
        ok = ok && add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             add_extension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             add_extension(c, signer, NID_key_usage, "critical,digitalSignature") &&
             add_extension(c, signer, NID_ext_key_usage, "serverAuth") &&
             add_extension(c, signer, NID_authority_key_identifier, "keyid") &&
             add_extension(c, signer, NID_subject_alt_name, alt_name);
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. The call returns the signature's size, hence the test for more than 0.
    ok = ok && X509_sign(c, issuer_key, EVP_sha256()) > 0;
    if (!ok) return {};
    return cert;
}

// Returns the certificate as PEM text, the form in which the tests hand a trusted authority to
// http_get_trusting. A failure gives an empty string, which SetUp checks for.
std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (bio != nullptr && PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, which has no closing NUL, so the text is
        // copied by size before the BIO is freed.
        long const size = BIO_get_mem_data(bio, &data);
        if (size > 0) pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

// A listening socket on 127.0.0.1 with a port the system picked.
int listen_loopback(std::uint16_t* port) {
    // Returns a descriptor that the caller must close, or -1 after closing what was opened. The
    // port is written only on success.
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free one. getsockname then reads the chosen port back into the
    // same structure, in network byte order, so test programs running side by side do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Accepts connections on its own thread until stopped or 60 s have passed;
// every socket wait is bounded, so the server always ends by itself.
class LoopbackServer {
public:
    // Tls answers requests from the routes. CountOnly accepts and closes at once, which is enough
    // to prove whether a client connected at all. Stall accepts and stays silent, and Proxy
    // handles CONNECT.
    enum class Mode { Tls, CountOnly, Stall, Proxy };

    // Full raw responses by request path; other paths get a 404.
    using Routes = std::map<std::string, std::string>;

    // The socket is already listening when the constructor returns, so port() and url() can be
    // used before start(). A failure leaves fd_ at -1, and ready() reports it.
    LoopbackServer(Mode mode, X509* cert = nullptr, EVP_PKEY* key = nullptr) : mode_(mode) {
        fd_ = listen_loopback(&port_);
        if (mode_ == Mode::Tls && fd_ >= 0) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            // OpenSSL takes its own references to the certificate and the key, so the caller keeps
            // ownership of both.
            if (ctx_ == nullptr || SSL_CTX_use_certificate(ctx_, cert) != 1 ||
                SSL_CTX_use_PrivateKey(ctx_, key) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
                ::close(fd_);
                // Makes ready() false and keeps the destructor from closing the same descriptor a
                // second time. The context is still freed there.
                fd_ = -1;
            }
        }
    }
    // The order is needed: the thread uses the socket and the TLS context, so it has to be joined
    // before either is released. An idle server sees stop_ within about 50 ms. A thread waiting on
    // a TLS client may take up to the 5 s socket limit.
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    // The thread holds this object's address and the object owns a descriptor, so a copy would
    // close the same socket twice.
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    [[nodiscard]] bool ready() const { return fd_ >= 0; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string url(std::string const& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // To be called once per server, because assigning to a thread that is still joinable ends the
    // program. The routes are stored before the thread exists and are not changed afterwards, so
    // the thread reads them without a lock.
    void start(Routes routes) {
        routes_ = std::move(routes);
        thread_ = std::thread([this] { serve(); });
    }
    // A proxy tunnels only to this port of 127.0.0.1.
    void set_tunnel_port(std::uint16_t port) { tunnel_port_ = port; }
    [[nodiscard]] int connections() const { return connections_.load(); }
    // The request heads received so far, in order.
    [[nodiscard]] std::vector<std::string> requests() {
        // Returns a copy made under the lock, because the server's thread may still be appending.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Serves one connection at a time, so recorded requests keep the order in which connections
    // were accepted.
    void serve() {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<int> held;  // stalled connections, closed at the end
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{fd_, POLLIN, 0};
            // Waits at most 50 ms, so that stop_ and the deadline are looked at again even if
            // nobody connects.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int const client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            // Counted before the connection is handled, so clients that break off the TLS
            // handshake or are refused by the proxy are included.
            ++connections_;
            if (mode_ == Mode::Tls) {
                handle_tls(client);
                ::close(client);
            } else if (mode_ == Mode::Proxy) {
                handle_proxy(client);
                ::close(client);
            } else if (mode_ == Mode::Stall) {
                // Kept open on purpose: closing it would end the client's request at once, and its
                // time-out would not be tested.
                held.push_back(client);
            } else {
                ::close(client);
            }
        }
        for (int const client : held) ::close(client);
    }

    void handle_tls(int client) {
        // Limits each blocking read and write to 5 s, so a client that falls silent cannot hold
        // the server's thread for good.
        timeval limit{5, 0};
        (void)::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        (void)::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        SSL* ssl = SSL_new(ctx_);
        if (ssl == nullptr) return;
        // The SSL object does not take over the descriptor, so serve() still closes it after
        // SSL_free.
        SSL_set_fd(ssl, client);
        // Fails if the client rejects the certificate. Nothing is added to requests_ then,
        // although the connection was counted.
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char buffer[4096];
            // A request head ends at the first blank line and may arrive in several pieces. The
            // size limit stops a client that sends without ever finishing one.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                int const got = SSL_read(ssl, buffer, sizeof(buffer));
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(head);
            }
            std::string path;
            // For "GET /ok HTTP/1.1" the next space is at index 7, so the path is the 3 characters
            // from index 4, "/ok". With another method the path stays empty and falls through to
            // the 404.
            if (head.rfind("GET ", 0) == 0) path = head.substr(4, head.find(' ', 4) - 4);
            auto const route = routes_.find(path);
            std::string const response =
                route != routes_.end()
                    ? route->second
                    : "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                      "not found";
            std::size_t sent = 0;
            while (sent < response.size()) {
                // 16384 bytes is the most one TLS record carries, and the limit also keeps the
                // size within an int. A response with a body of 1 MiB takes 65 such writes: 64 for
                // the first 1048576 bytes and one for what the header adds.
                int const chunk =
                    static_cast<int>(std::min<std::size_t>(response.size() - sent, 16384));
                int const put = SSL_write(ssl, response.data() + sent, chunk);
                // A client that has read enough closes early, as with the oversized bodies, so a
                // failed write simply ends the response.
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            (void)SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // OpenSSL collects errors per thread. Without this, what a failed handshake leaves behind
        // would still be queued when the next connection is handled on this thread.
        ERR_clear_error();
    }

    // Reads one CONNECT request and relays bytes both ways until a side
    // closes or 10 s have passed.
    void handle_proxy(int client) {
        std::string head;
        char buffer[16384];
        // One deadline covers both reading the request head and relaying, not 10 s for each.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            ssize_t const got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(head);
        }
        // The space at the end makes the port match in full: with tunnel port 4433, a request for
        // port 44330 is refused.
        std::string const allowed = "CONNECT 127.0.0.1:" + std::to_string(tunnel_port_) + " ";
        int target = -1;
        if (head.rfind(allowed, 0) == 0) {
            target = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(tunnel_port_);
            // A target that cannot be reached is treated like a forbidden one: the descriptor goes
            // back to -1 and the client gets the 403.
            if (target >= 0 &&
                ::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(target);
                target = -1;
            }
        }
        std::string const reply = target >= 0
                                      ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                      : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        // Relaying needs both a complete reply and a target. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return instead of a SIGPIPE.
        if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(reply.size()) ||
            target < 0) {
            if (target >= 0) ::close(target);
            return;
        }
        bool open = true;
        while (open && !stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd ends[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
            if (::poll(ends, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                // Hang-ups and errors are let through to recv as well, which then returns 0 or
                // less and ends the relay. Skipping them would make poll return at once, again and
                // again, until the deadline.
                if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                ssize_t const got = ::recv(ends[i].fd, buffer, sizeof(buffer), 0);
                // The other end is 1 - i: bytes from the client (0) go to the target (1) and the
                // reverse. A closed side or a short send ends both directions together.
                open = got > 0 && ::send(ends[1 - i].fd, buffer, static_cast<std::size_t>(got),
                                         MSG_NOSIGNAL) == got;
            }
        }
        ::close(target);
    }

    Mode mode_;
    // Read by the server's thread without a lock, so it has to be set before start().
    std::uint16_t tunnel_port_ = 0;
    // -1 stands for no listening socket, either because none could be opened or because the TLS
    // set-up failed.
    int fd_ = -1;
    std::uint16_t port_ = 0;
    SSL_CTX* ctx_ = nullptr;
    Routes routes_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    // Guards requests_, which the server's thread fills while the test may be reading it.
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A response with a correct length. It announces the close because the server handles a single
// request per connection.
std::string sized(char const* status, std::string const& body) {
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// No length: the body ends when the server closes, so only the reader's own
// count can stop an oversized one.
std::string unsized(std::string const& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
}

std::string redirect(std::string const& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The largest body the client accepts. The routes below test it at exactly this size and at one
// byte more.
constexpr std::size_t kMiB = 1048576;

// Keys and certificates are made once for the whole suite and shared by its tests as static
// members, since they are only read after that.
class HttpGetTest : public ::testing::Test {
protected:
    // The signal setting and the two variables apply to the whole process and are not restored, so
    // a test that wants a proxy has to remove both no_proxy names first.
    static void SetUpTestSuite() {
        // A reader that gives up early closes the socket under the server's
        // writes; that must not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        // Loopback requests never go through a proxy the environment names.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        ca_key_ = make_key();
        server_key_ = make_key();
        // A failure just returns here and leaves the certificates empty. SetUp then reports it in
        // each test.
        if (!ca_key_ || !server_key_) return;
        ca_ = make_cert("Quarvel Test CA", ca_key_.get(), nullptr, ca_key_.get(), 1, nullptr);
        if (!ca_) return;
        server_cert_ =
            make_cert("127.0.0.1", server_key_.get(), ca_.get(), ca_key_.get(), 2, "IP:127.0.0.1");
        // Signed by the same authority and for the same key as the good certificate, so the name
        // is what makes the client refuse it.
        other_name_cert_ = make_cert("elsewhere", server_key_.get(), ca_.get(), ca_key_.get(), 3,
                                     "DNS:elsewhere.invalid");
        ca_pem_ = to_pem(ca_.get());
    }
    // Frees the OpenSSL objects at the end of the suite instead of leaving them to static
    // destruction at program exit.
    static void TearDownTestSuite() {
        other_name_cert_.reset();
        server_cert_.reset();
        ca_.reset();
        server_key_.reset();
        ca_key_.reset();
    }
    void SetUp() override {
        // These two cannot exist without the keys and the authority, so testing them covers the
        // earlier steps too.
        ASSERT_TRUE(server_cert_ && other_name_cert_) << "test certificates could not be made";
        ASSERT_FALSE(ca_pem_.empty());
    }

    static Key ca_key_;
    static Key server_key_;
    static Cert ca_;
    static Cert server_cert_;
    static Cert other_name_cert_;
    static std::string ca_pem_;
};

Key HttpGetTest::ca_key_;
Key HttpGetTest::server_key_;
Cert HttpGetTest::ca_;
Cert HttpGetTest::server_cert_;
Cert HttpGetTest::other_name_cert_;
std::string HttpGetTest::ca_pem_;

// Only a final status of exactly 200 counts as success, even if another answer carries a full
// body. The body limit is tried with and without a Content-Length, because without one the client
// has to count the bytes as they arrive.
TEST_F(HttpGetTest, StatusBodyAndRedirects) {
    LoopbackServer plain(LoopbackServer::Mode::CountOnly);
    LoopbackServer server(LoopbackServer::Mode::Tls, server_cert_.get(), server_key_.get());
    ASSERT_TRUE(plain.ready() && server.ready());
    std::string const release = "{\"url\": \"x\", \"tag_name\": \"v99.0.0\"}";
    std::string const plain_url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/ok";
    server.start({
        {"/ok", sized("200 OK", release)},
        {"/not-modified", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n"},
        {"/error", sized("500 Internal Server Error", release)},
        {"/created", sized("201 Created", release)},
        {"/to-secure", redirect(server.url("/ok"))},
        {"/to-plain", redirect(plain_url)},
        {"/exact", sized("200 OK", std::string(kMiB, 'a'))},
        {"/over", sized("200 OK", std::string(kMiB + 1, 'b'))},
        {"/exact-unsized", unsized(std::string(kMiB, 'c'))},
        {"/over-unsized", unsized(std::string(kMiB + 1, 'd'))},
        {"/empty", sized("200 OK", "")},
    });
    plain.start({});

    struct Case {
        char const* name;
        std::string path;
        bool ok;
        std::string body;  // expected when ok
    };
    Case const cases[] = {
        {"status 200", "/ok", true, release},
        {"status 404", "/missing", false, ""},
        {"status 304", "/not-modified", false, ""},
        {"status 500 with a body", "/error", false, ""},
        {"status 201 is not 200", "/created", false, ""},
        {"redirect to https is followed", "/to-secure", true, release},
        {"redirect to plain http is refused", "/to-plain", false, ""},
        {"exactly 1 MiB", "/exact", true, std::string(kMiB, 'a')},
        {"1 MiB and a byte", "/over", false, ""},
        {"exactly 1 MiB, no length", "/exact-unsized", true, std::string(kMiB, 'c')},
        {"1 MiB and a byte, no length", "/over-unsized", false, ""},
        {"empty body", "/empty", true, ""},
    };
    for (Case const& c : cases) {
        // Filled beforehand so that the "empty body" row passes only if the call really clears it.
        std::string body = "stale";
        bool const ok = quarvel::http_get_trusting(server.url(c.path), ca_pem_, &body);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Compared with EXPECT_TRUE because EXPECT_EQ would print both bodies on a mismatch, up to
        // 1 MiB each.
        if (c.ok && ok) {
            EXPECT_TRUE(body == c.body) << c.name << ": body of " << body.size() << " bytes";
        }
    }
    // The redirect to plain HTTP has to be refused before a connection is opened. Fetching the
    // page and discarding it would already count here.
    EXPECT_EQ(plain.connections(), 0) << "nothing may reach the plain-HTTP server";

    std::vector<std::string> const requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The first row of the table asks for /ok, and the server records heads in order, so this is
    // that request.
    EXPECT_EQ(requests[0].rfind("GET /ok HTTP/1.1\r\n", 0), 0U) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: QuarvelRecompiled\r\n"), std::string::npos)
        << requests[0];
}

TEST_F(HttpGetTest, CertificatesAreChecked) {
    LoopbackServer server(LoopbackServer::Mode::Tls, server_cert_.get(), server_key_.get());
    LoopbackServer misnamed(LoopbackServer::Mode::Tls, other_name_cert_.get(), server_key_.get());
    ASSERT_TRUE(server.ready() && misnamed.ready());
    server.start({{"/ok", sized("200 OK", "fine")}});
    misnamed.start({{"/ok", sized("200 OK", "fine")}});

    std::string body;
    // http_get takes no authority from the caller and relies on the system's list, which does not
    // contain one made during this run.
    EXPECT_FALSE(quarvel::http_get(server.url("/ok"), &body))
        << "the test authority is not the system's";
    EXPECT_FALSE(quarvel::http_get_trusting(misnamed.url("/ok"), ca_pem_, &body))
        << "name mismatch";
    // Same server and address as the first refusal, but with the right authority. It shows that
    // the refusals come from the certificates and not from a server that fails to answer.
    ASSERT_TRUE(quarvel::http_get_trusting(server.url("/ok"), ca_pem_, &body))
        << "the control case";
    EXPECT_EQ(body, "fine");

    // Another authority's certificate is no substitute for the right one.
    Key other_key = make_key();
    ASSERT_TRUE(other_key);
    Cert other_ca = make_cert("Other CA", other_key.get(), nullptr, other_key.get(), 9, nullptr);
    ASSERT_TRUE(other_ca);
    EXPECT_FALSE(quarvel::http_get_trusting(server.url("/ok"), to_pem(other_ca.get()), &body));
    // Three of the requests above went to this server, and refused handshakes count as well. The
    // test asks for at least 3, so a client that tries again does not break it.
    EXPECT_GE(server.connections(), 3);
}

TEST_F(HttpGetTest, OnlyHttpsAddresses) {
    LoopbackServer plain(LoopbackServer::Mode::CountOnly);
    ASSERT_TRUE(plain.ready());
    plain.start({});
    std::string const port = std::to_string(plain.port());
    // Covers other schemes, a missing scheme and a malformed one. Apart from the empty text, the
    // addresses name a port where a server really listens, so an attempt to connect would be
    // counted.
    for (std::string const& url :
         {"http://127.0.0.1:" + port + "/ok", "HTTP://127.0.0.1:" + port + "/ok",
          "ftp://127.0.0.1:" + port + "/ok", "127.0.0.1:" + port + "/ok",
          "//127.0.0.1:" + port + "/ok", "https:/127.0.0.1:" + port, std::string()}) {
        std::string body = "stale";
        EXPECT_FALSE(quarvel::http_get_trusting(url, ca_pem_, &body)) << url;
        // A refused address clears the caller's text too, so an old body cannot be mistaken for an
        // answer.
        EXPECT_EQ(body, "") << url;
    }
    // The address is acceptable here and the missing output is not. The count below shows that
    // this is refused before connecting.
    EXPECT_FALSE(quarvel::http_get_trusting("https://127.0.0.1:" + port + "/ok", ca_pem_, nullptr));
    EXPECT_EQ(plain.connections(), 0);
}

TEST_F(HttpGetTest, UpperCaseSchemeIsHttps) {
    LoopbackServer server(LoopbackServer::Mode::Tls, server_cert_.get(), server_key_.get());
    ASSERT_TRUE(server.ready());
    server.start({{"/ok", sized("200 OK", "fine")}});
    std::string body;
    EXPECT_TRUE(quarvel::http_get_trusting(
        "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/ok", ca_pem_, &body));
    EXPECT_EQ(body, "fine");
}

// Sets or removes environment variables and restores them when it goes.
class EnvironmentChange {
public:
    // A null value removes the variable. The old state is noted before the change, since it could
    // not be read afterwards.
    void set(char const* name, char const* value) {
        remember(name);
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentChange() {
        // Undone in reverse, so a name changed twice ends with its first saved value: for a, then
        // b, then c, the b is put back first and the a last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                ::setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                ::unsetenv(it->name.c_str());
            }
        }
    }

private:
    struct Saved {
        std::string name;
        // Keeps a variable that was unset apart from one that was set to an empty text, so the
        // former is removed again and not left empty.
        bool had;
        std::string value;
    };
    void remember(char const* name) {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // once the variable is changed.
        char const* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    }
    std::vector<Saved> saved_;
};

// The environment names the proxy: the request goes through it, and the
// certificate is still the end server's, checked through the tunnel.
TEST_F(HttpGetTest, UsesTheEnvironmentsProxy) {
    LoopbackServer server(LoopbackServer::Mode::Tls, server_cert_.get(), server_key_.get());
    LoopbackServer proxy(LoopbackServer::Mode::Proxy);
    ASSERT_TRUE(server.ready() && proxy.ready());
    // The proxy refuses other ports, so it has to know the end server's port before it starts.
    proxy.set_tunnel_port(server.port());
    server.start({{"/ok", sized("200 OK", "through")}});
    proxy.start({});

    Key other_key = make_key();
    ASSERT_TRUE(other_key);
    Cert other_ca = make_cert("Other CA", other_key.get(), nullptr, other_key.get(), 10, nullptr);
    ASSERT_TRUE(other_ca);
    std::string const proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    std::string body;
    {
        EnvironmentChange environment;
        environment.set("no_proxy", nullptr);
        environment.set("NO_PROXY", nullptr);
        environment.set("all_proxy", nullptr);
        environment.set("ALL_PROXY", nullptr);
        environment.set("HTTPS_PROXY", nullptr);
        environment.set("https_proxy", proxy_url.c_str());
        EXPECT_TRUE(quarvel::http_get_trusting(server.url("/ok"), ca_pem_, &body));
        EXPECT_FALSE(quarvel::http_get_trusting(server.url("/ok"), to_pem(other_ca.get()), &body))
            << "the end server's certificate is checked through the tunnel";
    }
    // The request with the wrong authority is counted too: its tunnel was set up and the
    // certificate was refused inside it.
    EXPECT_EQ(proxy.connections(), 2);
    std::vector<std::string> const heads = proxy.requests();
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(
        heads[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\n", 0),
        0U)
        << heads[0];
    EXPECT_NE(heads[0].find("\r\nUser-Agent: QuarvelRecompiled\r\n"), std::string::npos)
        << heads[0];
    std::vector<std::string> const requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // Seen by the end server after decryption: the path alone, without the host, as in a direct
    // request. The proxy saw just the CONNECT line and its headers.
    EXPECT_EQ(requests[0].rfind("GET /ok HTTP/1.1\r\n", 0), 0U);

    // With no proxy named, the same request goes straight to the server.
    ASSERT_TRUE(quarvel::http_get_trusting(server.url("/ok"), ca_pem_, &body));
    EXPECT_EQ(body, "through");
    // Still 2, which shows that the last request was direct and that leaving the block above
    // restored the exemption.
    EXPECT_EQ(proxy.connections(), 2);
}

// A server that accepts and then never speaks: the request gives up after the
// 8 s time-out instead of waiting for ever.
TEST_F(HttpGetTest, SilentServerTimesOut) {
    LoopbackServer silent(LoopbackServer::Mode::Stall);
    ASSERT_TRUE(silent.ready());
    silent.start({});
    auto const begin = std::chrono::steady_clock::now();
    std::string body;
    EXPECT_FALSE(quarvel::http_get_trusting(silent.url("/ok"), ca_pem_, &body));
    double const seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The lower bound rules out a quick failure such as a refused connection, and sits a second
    // below the time-out to allow for timing. The upper bound is wide so that a busy machine does
    // not fail the test.
    EXPECT_GE(seconds, 7.0);
    EXPECT_LT(seconds, 30.0);
    // A single connection shows that the client does not try again after the time-out.
    EXPECT_EQ(silent.connections(), 1);
}

// The check's whole thread body over the real client.
TEST_F(HttpGetTest, CheckReadsTheTagOverHttps) {
    // The lambda below stands where the program's own fetch would be and differs in trusting the
    // test's authority. The /gone route sends a valid tag with status 404, so its empty result
    // shows that the failed status reaches run_check and the body is ignored.
    LoopbackServer server(LoopbackServer::Mode::Tls, server_cert_.get(), server_key_.get());
    ASSERT_TRUE(server.ready());
    server.start({
        {"/repos/o/r/releases/latest",
         sized("200 OK", "{\"tag_name\": \"v99.0.0\", \"name\": \"big\"}")},
        {"/gone", sized("404 Not Found", "{\"tag_name\": \"v99.0.0\"}")},
    });
    struct Case {
        char const* path;
        char const* tag;
    };
    constexpr Case kCases[] = {{"/repos/o/r/releases/latest", "v99.0.0"}, {"/gone", ""}};
    for (Case const& c : kCases) {
        uc::UpdateAnswer answer;
        std::string const url = server.url(c.path);
        uc::run_check(answer, [&](std::string* body) {
            return quarvel::http_get_trusting(url, ca_pem_, body);
        });
        EXPECT_TRUE(answer.done) << c.path;
        EXPECT_EQ(answer.tag, c.tag) << c.path;
    }
}

}  // namespace
