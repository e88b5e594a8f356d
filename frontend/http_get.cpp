#include "frontend/http_get.h"

#include <cstddef>
#include <mutex>

#include <curl/curl.h>

namespace quarvel {
namespace {

constexpr char kUserAgent[] = "QuarvelRecompiled";
constexpr std::size_t kMaxBody = 1048576;  // exactly 1 MiB is still accepted
constexpr long kTimeoutMs = 8000;
constexpr long kMaxRedirects = 10;

struct Sink {
    std::string* body = nullptr;
};

std::size_t take_bytes(char* data, std::size_t size, std::size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    std::size_t const bytes = size * count;
    // Returning less than offered makes the transfer fail at once, so an
    // oversized answer is never read to its end.
    if (bytes > kMaxBody - sink.body->size()) return 0;
    sink.body->append(data, bytes);
    return bytes;
}

bool starts_with_https(std::string const& url) {
    constexpr char kScheme[] = "https://";
    constexpr std::size_t kLength = sizeof(kScheme) - 1;
    if (url.size() < kLength) return false;
    for (std::size_t i = 0; i < kLength; ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

// The library's global set-up is not safe to race with a first request on
// another thread, so it runs once for the process.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
    EasyHandle() = default;
    EasyHandle(EasyHandle const&) = delete;
    EasyHandle& operator=(EasyHandle const&) = delete;
};

bool get(std::string const& url, std::string const* ca_pem, std::string* body) {
    if (body == nullptr) return false;
    body->clear();
    if (!starts_with_https(url)) return false;
    global_init_once();
    EasyHandle easy;
    CURL* const h = easy.handle;
    if (h == nullptr) return false;

    Sink sink{body};
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent));
    // Signals cannot reach a worker thread; name resolution is bounded by
    // the connection time-out instead.
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs));
    // Sending and receiving fail once fewer than one byte a second moved for
    // 8 s, the closest this library has to a time-out per read or write.
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody)));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_bytes));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
    if (ca_pem != nullptr) {
        curl_blob blob{};
        blob.data = const_cast<char*>(ca_pem->data());
        blob.len = ca_pem->size();
        blob.flags = CURL_BLOB_COPY;
        set(curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob));
        set(curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char const*>(nullptr)));
    }
    if (!ok) return false;

    long status = 0;
    bool const done = curl_easy_perform(h) == CURLE_OK &&
                      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                      status == 200;
    if (!done) body->clear();
    return done;
}

}  // namespace

bool http_get(std::string const& url, std::string* body) { return get(url, nullptr, body); }

bool http_get_trusting(std::string const& url, std::string const& ca_pem, std::string* body) {
    return get(url, &ca_pem, body);
}

}  // namespace quarvel
